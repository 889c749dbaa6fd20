// The Podcasts dialog: a notebook with the Subscriptions tab (load a feed's episodes, play them,
// read their descriptions, download them, unsubscribe, reorder, export) and the Search tab
// (podcast_search_dialog.cpp), and the Close button. A feed and an episode's chapters are
// fetched on workers while the dialog keeps answering keys.
#include <wx/filedlg.h>
#include <wx/notebook.h>
#include <wx/wx.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accessibility.h"
#include "dialog_buttons.h"
#include "episode_store.h"
#include "list_caret.h"
#include "list_fill.h"
#include "menu_state.h"
#include "podcast_actions.h"
#include "podcast_search_tab.h"
#include "podcasts_dialogs.h"
#include "shell.h"
#include "speech.h"
#include "text_viewer.h"
#include "tr.h"
#include "translate_ui.h"
#include "worker_threads.h"

namespace podcasts {

namespace {

enum Tab : int { kSubscriptionsTab = 0, kSearchTab = 1 };

// The file dialogs' filters. GTK matches patterns with letter case, so each is also offered in
// upper case.
constexpr const char* kImportWildcard =
    "OPML Files (*.opml;*.xml)|*.opml;*.xml;*.OPML;*.XML|All Files (*.*)|*";
constexpr const char* kExportWildcard = "OPML Files (*.opml)|*.opml;*.OPML|All Files (*.*)|*";
constexpr const char* kExportName = "podcasts.opml";

FileQuestion& FileAsk() {
  static FileQuestion ask;
  return ask;
}

YesNoQuestion& Question() {
  static YesNoQuestion ask;
  return ask;
}

std::string CountText(const char* key, int count) {
  char text[128];
  std::snprintf(text, sizeof text, Tr(key).c_str(), count);
  return text;
}

// What a feed's load brought.
struct LoadedFeed {
  bool ok = false;
  std::vector<PodcastEpisode> episodes;
  net::FetchReport report;
};

class PodcastsBox : public wxDialog {
 public:
  explicit PodcastsBox(wxWindow* parent)
      : wxDialog(parent, kPodcastsDialogId, "Podcasts", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    book_ = new wxNotebook(this, kPodcastTabsId);
    book_->AddPage(MakeSubscriptionsPage(), "Subscriptions", true);
    search_ = std::make_unique<SearchTab>(book_, [this](int id) { Subscribed(id); });
    book_->AddPage(search_->Page(), "Search");
    sizer->Add(book_, 1, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 7);
    sizer->Add(ui::CloseButtonRow(this), 0, wxALL | wxEXPAND, 7);

    ui::TranslateDialog(this);
    ui::LinkLabels(this);
    // The description box and the search results have no caption of their own on screen.
    ui::SetAccessibleName(description_, wxString::FromUTF8(Tr("Description")));
    ui::SetAccessibleName(FindWindow(kResultsListId), wxString::FromUTF8(Tr("Search results")));
    SetSizerAndFit(sizer);
    SetMinSize(wxSize(400, 250));
    SetSize(wxSize(std::max(GetSize().x, 720), std::max(GetSize().y, 480)));

    open_ = this;
    ReadSubscriptions(0);
    subscriptions_list_->SetFocus();
    // The news of the automatic refreshes, once, after the screen reader has presented the
    // focused list: queued behind it, not cutting it off.
    CallAfter([] {
      for (const std::string& news : TakeNewEpisodeAnnouncements()) Speak(news, false);
    });

    Bind(wxEVT_CHAR_HOOK, &PodcastsBox::OnCharHook, this);
    // A list's activation is Enter or a double click (the toolkit's list takes Enter itself, so
    // it never reaches the dialog's keys); in the episodes they differ.
    subscriptions_list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { Load(true); });
    episodes_list_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
      last_click_ms_ = wxGetLocalTimeMillis().GetValue();
      event.Skip();
    });
    episodes_list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
      if (ActivatedByMouse(last_click_ms_)) {
        PlayCaretEpisode();
      } else {
        PlaySelected();
      }
    });
    // The description follows the caret, however it moved.
    auto follow_key = [this](wxKeyEvent& event) {
      CallAfter([this] { FollowCaret(); });
      event.Skip();
    };
    auto follow_mouse = [this](wxMouseEvent& event) {
      CallAfter([this] { FollowCaret(); });
      event.Skip();
    };
    episodes_list_->Bind(wxEVT_KEY_DOWN, follow_key);
    episodes_list_->Bind(wxEVT_KEY_UP, follow_key);
    episodes_list_->Bind(wxEVT_LEFT_DOWN, follow_mouse);
    episodes_list_->Bind(wxEVT_LEFT_UP, follow_mouse);
    episodes_list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) {
      CallAfter([this] { FollowCaret(); });
      event.Skip();
    });
    description_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
      CallAfter([this] { DescriptionToStart(); });
      event.Skip();
    });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Download(false); }, kDownloadId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Download(true); }, kDownloadAllId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ExportOpml(); }, kExportOpmlId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Refresh(); }, kRefreshId);
  }

  ~PodcastsBox() override {
    if (open_ == this) open_ = nullptr;
    workers_.CancelAll();
  }

 private:
  wxWindow* MakeSubscriptionsPage() {
    auto* page = new wxPanel(book_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    // The window order is the Tab order; each caption is made right before its list.
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(page, kSubscriptionsLabelId, "&Subscriptions:"), 0, wxBOTTOM, 4);
    subscriptions_list_ = new wxListBox(page, kSubscriptionsListId, wxDefaultPosition,
                                        wxSize(200, 300), 0, nullptr, wxLB_SINGLE | wxLB_NEEDED_SB);
    left->Add(subscriptions_list_, 1, wxEXPAND);
    columns->Add(left, 1, wxALL | wxEXPAND, 7);
    auto* right = new wxBoxSizer(wxVERTICAL);
    // Not "&Episodes:": Alt+E is Export OPML's on this tab.
    right->Add(new wxStaticText(page, kEpisodesLabelId, "E&pisodes:"), 0, wxBOTTOM, 4);
    episodes_list_ = new wxListBox(page, kEpisodesListId, wxDefaultPosition, wxSize(420, 170), 0,
                                   nullptr, wxLB_EXTENDED | wxLB_NEEDED_SB);
    right->Add(episodes_list_, 55, wxEXPAND | wxBOTTOM, 4);
    description_ = new wxTextCtrl(page, kDescriptionId, wxEmptyString, wxDefaultPosition,
                                  wxSize(420, 130), wxTE_MULTILINE | wxTE_READONLY);
    right->Add(description_, 45, wxEXPAND);
    columns->Add(right, 2, wxTOP | wxRIGHT | wxBOTTOM | wxEXPAND, 7);
    sizer->Add(columns, 1, wxEXPAND);

    sizer->Add(
        ui::HintButtonRow(page, kSubscriptionsHintId,
                          "Enter = load/play, Delete = unsubscribe, F5 = refresh, Escape = close",
                          {{kDownloadId, "&Download"},
                           {kDownloadAllId, "Download &All"},
                           {kExportOpmlId, "&Export OPML..."},
                           {kRefreshId, "&Refresh"}}),
        0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);
    page->SetSizer(sizer);
    return page;
  }

  // ---- Subscriptions ----

  // Reads the subscriptions again and selects `line` (clamped to the list).
  void ReadSubscriptions(int line) {
    subscriptions_ = ListPodcastSubscriptions();
    ui::RefillList(
        subscriptions_list_,
        ui::ListLines(subscriptions_, [](const PodcastSubscription& s) { return s.name; }), line);
  }

  // After the Search tab subscribed: the list is read again; the new subscription (`id`, -1 for
  // several) is selected, else the selection stays.
  void Subscribed(int id) {
    const int line = SelectedSubscription();
    ReadSubscriptions(std::max(line, 0));
    for (int i = 0; i < static_cast<int>(subscriptions_.size()); ++i) {
      if (subscriptions_[i].id == id) ui::SetListCaret(subscriptions_list_, i);
    }
  }

  int SelectedSubscription() const {
    const int line = subscriptions_list_->GetSelection();
    return line >= 0 && line < static_cast<int>(subscriptions_.size()) ? line : -1;
  }

  const PodcastSubscription* Current() const {
    for (const PodcastSubscription& s : subscriptions_) {
      if (s.id == current_id_) return &s;
    }
    return nullptr;
  }

  void Unsubscribe() {
    const int line = SelectedSubscription();
    if (line < 0) return;
    const PodcastSubscription chosen = subscriptions_[line];
    const std::string question = Tr("Unsubscribe from ") + "\"" + chosen.name + "\"?";
    if (!ui::AskYesNo(Question(), this, question, Tr("Unsubscribe"))) return;
    if (!DeletePodcastSubscription(chosen.id)) return;
    if (chosen.id == current_id_) {
      // Its episodes go with it: nothing is downloaded into a feed's folder after it is gone.
      load_.Cancel();
      current_id_ = -1;
      episodes_.clear();
      episodes_list_->Clear();
      ShowDescription(-1);
    }
    ReadSubscriptions(line);
    subscriptions_list_->SetFocus();
    Speak(Tr("Unsubscribed"));
  }

  void MoveSelected(int delta) {
    const int line = SelectedSubscription();
    std::optional<std::string> said = MoveSubscription(subscriptions_, line, delta);
    if (!said) return;
    ReadSubscriptions(line + delta);
    Speak(*said);
  }

  // ---- Loading a feed ----

  // Loads the selected subscription's episodes; `focus_episodes` (Enter, double click) moves the
  // focus to them once they are there, `touch` (Refresh) marks the subscription refreshed.
  void Load(bool focus_episodes, bool touch = false) {
    const int line = SelectedSubscription();
    if (line < 0) return;
    const PodcastSubscription sub = subscriptions_[line];
    current_id_ = sub.id;
    episodes_.clear();
    episodes_list_->Clear();
    ShowDescription(-1);
    caret_ = -1;
    const unsigned job = load_.Begin();
    Speak(Tr("Loading episodes"));
    // A subscription is always loaded without credentials: they served its first fetch only.
    auto cancel = workers_.Start([job, sub, focus_episodes, touch](const net::CancelToken& cancel) {
      LoadedFeed feed;
      std::string title;
      feed.ok = FetchFeed(sub.feed_url, "", "", &title, &feed.episodes, &feed.report, &cancel);
      if (cancel.Cancelled()) return;  // replaced or stopped: nothing more is said
      shell::PostTask(
          shell::UiTask([job, sub, focus_episodes, touch, feed = std::move(feed)]() mutable {
            if (open_) open_->LoadArrived(job, sub, focus_episodes, touch, std::move(feed));
          }));
    });
    load_.Attach(cancel);
    if (!cancel) LoadArrived(job, sub, false, touch, {});
  }

  void LoadArrived(unsigned job, const PodcastSubscription& sub, bool focus_episodes, bool touch,
                   LoadedFeed feed) {
    if (!load_.Finish(job)) return;  // a later load replaced it
    if (touch) TouchPodcastSubscription(sub.id);
    if (!feed.ok) {
      Speak(Tr("Failed to load episodes"));
      ui::ShowTextViewer(this, Tr("Podcast Load Failed"),
                         FormatFetchReport(sub.feed_url, feed.report));
      return;
    }
    episodes_ = std::move(feed.episodes);
    // Recorded as seen; the episodes new since the user last looked come first.
    NoteEpisodesLoaded(sub.id, &episodes_);
    ui::RefillList(episodes_list_,
                   ui::ListLines(episodes_,
                                 [](const PodcastEpisode& e) {
                                   return EpisodeLine(e) + EpisodeProgressMark(e.audio_url);
                                 }),
                   0);
    caret_ = -1;
    FollowCaret();
    // The focus goes to the episodes unless the user went elsewhere meanwhile.
    if (focus_episodes && FindFocus() == subscriptions_list_) episodes_list_->SetFocus();
    Speak(CountText("%d episodes", static_cast<int>(episodes_.size())));
  }

  void Refresh() { Load(false, true); }

  // ---- Episodes ----

  // When the caret of the episode list moved since it was last seen, the description shows the
  // episode it is on now.
  void FollowCaret() {
    const int caret = ui::ListCaret(episodes_list_);
    if (caret == caret_) return;
    caret_ = caret;
    ShowDescription(caret);
  }

  void ShowDescription(int index) {
    if (index >= 0 && index < static_cast<int>(episodes_.size())) {
      description_->ChangeValue(wxString::FromUTF8(CleanDescription(episodes_[index].description)));
    } else {
      description_->ChangeValue(wxEmptyString);
    }
    DescriptionToStart();
  }

  void DescriptionToStart() {
    description_->SetSelection(0, 0);
    description_->SetInsertionPoint(0);
    description_->ShowPosition(0);
  }

  std::vector<int> SelectedEpisodes() const {
    wxArrayInt lines;
    episodes_list_->GetSelections(lines);
    std::vector<int> chosen;
    for (int line : lines) {
      if (line >= 0 && line < static_cast<int>(episodes_.size())) chosen.push_back(line);
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
  }

  void PlayCaretEpisode() {
    const int caret = ui::ListCaret(episodes_list_);
    if (caret < 0 || caret >= static_cast<int>(episodes_.size())) return;
    play_.Cancel();  // a play waiting for its chapters is replaced
    Speak(PlayEpisodes({episodes_[caret].audio_url}));
  }

  // Plays the selected episodes in list order; the first one's chapter file, when it has one, is
  // fetched first and its chapters go with it.
  void PlaySelected() {
    const std::vector<int> chosen = SelectedEpisodes();
    if (chosen.empty()) {
      // Ctrl+Space can leave no line selected: Enter says so rather than nothing.
      if (!episodes_.empty()) Speak(Tr("No episode selected"));
      return;
    }
    std::vector<std::string> urls;
    for (int line : chosen) urls.push_back(episodes_[line].audio_url);
    const std::string chapters_url = episodes_[chosen.front()].chapters_url;
    const unsigned job = play_.Begin();
    if (chapters_url.empty()) {
      PlayArrived(job, std::move(urls), {});
      return;
    }
    auto cancel = workers_.Start([job, urls, chapters_url](const net::CancelToken& cancel) mutable {
      std::vector<tags::Chapter> chapters;
      FetchChapters(chapters_url, &chapters, &cancel);
      if (cancel.Cancelled()) return;
      shell::PostTask(
          shell::UiTask([job, urls = std::move(urls), chapters = std::move(chapters)]() mutable {
            if (open_) open_->PlayArrived(job, std::move(urls), std::move(chapters));
          }));
    });
    play_.Attach(cancel);
    if (!cancel) PlayArrived(job, std::move(urls), {});  // no thread: played without them
  }

  void PlayArrived(unsigned job, std::vector<std::string> urls,
                   std::vector<tags::Chapter> chapters) {
    if (!play_.Finish(job)) return;
    Speak(PlayEpisodes(urls, std::move(chapters)));
  }

  void Download(bool all) {
    std::vector<PodcastEpisode> chosen;
    if (all) {
      chosen = episodes_;
    } else {
      for (int line : SelectedEpisodes()) chosen.push_back(episodes_[line]);
    }
    Speak(DownloadEpisodes(chosen, all, Current()));
  }

  void ExportOpml() {
    if (subscriptions_.empty()) {
      Speak(Tr("No subscriptions to export"));
      return;
    }
    const std::string path = AskOpmlFile(this, true);
    if (path.empty()) return;
    if (!WriteOpmlFile(path, subscriptions_)) {
      Speak(Tr("Failed to create file"));
      return;
    }
    Speak(CountText("Exported %d subscriptions", static_cast<int>(subscriptions_.size())));
  }

  // ---- Keys ----

  void OnCharHook(wxKeyEvent& event) {
    if (ui::LeaveKeyToOpenMenu(event)) return;
    const int key = event.GetKeyCode();
    const int mods = event.GetModifiers();
    if (key == WXK_ESCAPE && mods == wxMOD_NONE) {
      // What is pending is stopped first; the next Escape closes.
      bool cancelled = search_->CancelPending();
      cancelled = load_.Cancel() || cancelled;
      cancelled = play_.Cancel() || cancelled;
      if (cancelled) {
        Speak(Tr("Cancelled"));
      } else {
        ui::FinishDialog(this, wxID_CANCEL);
      }
      return;
    }
    if (SwitchTab(key, mods)) return;
    if (book_->GetSelection() == kSubscriptionsTab && SubscriptionsTabKey(key, mods)) return;
    if (search_->HandleKey(event)) return;
    event.Skip();
  }

  bool SubscriptionsTabKey(int key, int mods) {
    if (key == WXK_F5 && mods == wxMOD_NONE) {
      Refresh();
      return true;
    }
    wxWindow* focus = FindFocus();
    if (focus == subscriptions_list_) {
      if ((key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && mods == wxMOD_NONE) {
        Unsubscribe();
      } else if ((key == WXK_UP || key == WXK_NUMPAD_UP) && mods == wxMOD_CONTROL) {
        MoveSelected(-1);
      } else if ((key == WXK_DOWN || key == WXK_NUMPAD_DOWN) && mods == wxMOD_CONTROL) {
        MoveSelected(1);
      } else {
        return false;
      }
      return true;
    }
    // Ctrl+Up, Ctrl+Down and Ctrl+Space in the episode list are the list's own: they move its
    // caret without touching the selection and toggle the caret line, and the toolkit tells
    // screen readers of both.
    return false;
  }

  // Ctrl+Tab and Ctrl+Page Down go to the next tab, with Shift or Page Up to the previous one;
  // the focus goes to the new tab's first control.
  bool SwitchTab(int key, int mods) {
    const int page = ui::SwitchTabByKey(book_, key, mods);
    if (page < 0) return false;
    if (page == kSubscriptionsTab) {
      subscriptions_list_->SetFocus();
    } else {
      search_->FocusFirst();  // not the panel's last focused control
    }
    return true;
  }

  wxNotebook* book_ = nullptr;
  wxListBox* subscriptions_list_ = nullptr;
  wxListBox* episodes_list_ = nullptr;
  wxTextCtrl* description_ = nullptr;

  std::vector<PodcastSubscription> subscriptions_;  // the lines of subscriptions_list_
  std::vector<PodcastEpisode> episodes_;            // the lines of episodes_list_
  int current_id_ = -1;          // the subscription whose episodes are loaded (or loading)
  int caret_ = -1;               // the episode caret the description shows
  long long last_click_ms_ = 0;  // the last mouse press in the episode list
  ui::PendingRequest load_, play_;
  std::unique_ptr<SearchTab> search_;

  // The dialog that is open (one at a time): a late result finds it or none.
  static PodcastsBox* open_;

  ui::WorkerThreads workers_;  // last: destroyed (cancelled and waited for) first
};

PodcastsBox* PodcastsBox::open_ = nullptr;

}  // namespace

std::string AskOpmlFile(wxWindow* owner, bool save) {
  if (FileAsk()) return FileAsk()(owner, save);
  if (!save) {
    wxFileDialog chooser(owner, wxString::FromUTF8(Tr("Import OPML")), wxEmptyString, wxEmptyString,
                         kImportWildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    return chooser.ShowModal() == wxID_OK ? chooser.GetPath().utf8_string() : std::string();
  }
  wxFileDialog chooser(owner, wxString::FromUTF8(Tr("Export OPML")), wxEmptyString, kExportName,
                       kExportWildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (chooser.ShowModal() != wxID_OK) return {};
  return ui::WithDefaultExtension(chooser.GetPath().utf8_string(), ".opml");
}

bool ActivatedByMouse(long long last_click_ms) {
  // A double click's second press comes within the toolkit's double-click time of the first.
  constexpr long long kDoubleClickMs = 800;
  return wxGetLocalTimeMillis().GetValue() - last_click_ms < kDoubleClickMs;
}

void SetFileQuestionForTesting(FileQuestion ask) { FileAsk() = std::move(ask); }
void SetYesNoQuestionForTesting(YesNoQuestion ask) { Question() = std::move(ask); }

wxDialog* MakePodcastsDialog(wxWindow* parent) { return new PodcastsBox(parent); }

void PodcastsDialog(wxWindow* parent) {
  wxDialog* dialog = MakePodcastsDialog(parent);
  dialog->ShowModal();
  dialog->Destroy();
}

}  // namespace podcasts
