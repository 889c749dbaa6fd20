// The YouTube window. Text typed in the search box is either an address (a playlist is loaded,
// a video is played) or search words; each request runs on a worker and its page comes back to
// the UI thread as data, dropped when the window has gone or a newer request replaced it.
#include <wx/wx.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accessibility.h"
#include "dialog_buttons.h"
#include "list_fill.h"
#include "menu_state.h"
#include "shell.h"
#include "speech.h"
#include "thread_check.h"
#include "tr.h"
#include "translate_ui.h"
#include "worker_threads.h"
#include "youtube_player.h"
#include "youtube_progress.h"
#include "youtube_settings.h"
#include "youtube_window.h"

namespace youtube {

namespace {

constexpr int kQueryChars = 511;  // the longest text taken from the search box

// What the window shows; it outlives the window (cleared when a window opens). UI thread only.
struct State {
  std::vector<YouTubeResult> results;  // the list box's lines, in order
  std::string query;                   // the text of the last search
  std::string next_token;              // the next page; empty when there is none
  std::string playlist_id;
  bool playlist = false;  // the list shows a playlist
};

State& TheState() {
  SL_ASSERT_UI_THREAD();
  static State state;
  return state;
}

int g_timeout_for_testing = 0;

enum class Request { Search, Playlist, More };

bool IsEnter(int key) { return key == WXK_RETURN || key == WXK_NUMPAD_ENTER; }

std::string CountText(const char* key, int count) {
  char text[256];
  std::snprintf(text, sizeof text, Tr(key).c_str(), count);
  return text;
}

SearchServices CurrentServices() {
  const YouTubeSettings& s = Settings();
  SearchServices services;
  services.ytdlp_path = s.YtdlpPath;
  services.api_key = s.ApiKey;
  services.api_host = s.ApiHost;
  if (g_timeout_for_testing > 0) services.ytdlp_timeout_ms = g_timeout_for_testing;
  return services;
}

class YouTubeBox : public wxDialog {
 public:
  explicit YouTubeBox(wxWindow* owner)
      : wxDialog(owner, kYouTubeWindowId, "YouTube", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Each caption is made right before its control: LinkLabels makes it the control's name.
    sizer->Add(new wxStaticText(this, wxID_ANY, "&Search or paste URL:"), 0, wxLEFT | wxRIGHT | wxTOP, 7);
    query_ = new wxTextCtrl(this, kYouTubeQueryId, wxEmptyString, wxDefaultPosition, wxSize(420, -1));
    query_->SetMaxLength(kQueryChars);
    sizer->Add(query_, 0, wxALL | wxEXPAND, 7);
    sizer->Add(new wxStaticText(this, wxID_ANY, "&Results:"), 0, wxLEFT | wxRIGHT, 7);
    list_ = new wxListBox(this, kYouTubeResultsId, wxDefaultPosition, wxSize(420, 220), 0, nullptr,
                          wxLB_SINGLE | wxLB_NEEDED_SB);
    sizer->Add(list_, 1, wxALL | wxEXPAND, 7);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    load_more_ = new wxButton(this, kYouTubeLoadMoreId, "&Load More");
    row->Add(load_more_, 0, wxRIGHT, 7);
    row->Add(new wxButton(this, kYouTubeDownloadId, "&Download"), 0, wxRIGHT, 7);
    row->AddStretchSpacer();
    row->Add(new wxButton(this, wxID_CANCEL, "Close"), 0);
    sizer->Add(row, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);

    ui::TranslateDialog(this);
    ui::LinkLabels(this);
    SetSizerAndFit(sizer);
    SetMinSize(wxSize(400, 300));
    SetSize(wxSize(std::max(GetSize().x, 480), std::max(GetSize().y, 360)));
    SetEscapeId(wxID_NONE);  // Escape is ours: it stops a pending request first

    // A new window starts with an empty list.
    State& state = TheState();
    state.results.clear();
    state.next_token.clear();
    Fill(-1);
    query_->SetFocus();

    Bind(wxEVT_CHAR_HOOK, &YouTubeBox::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CloseWindow(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CloseWindow(); }, wxID_CANCEL);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { LoadMore(); }, kYouTubeLoadMoreId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SaveSelected(); }, kYouTubeDownloadId);
    list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { PlaySelected(); });
    open_ = this;
  }

  ~YouTubeBox() override {
    if (open_ == this) open_ = nullptr;
    pending_.Cancel();
    workers_.CancelAll();
  }

  static YouTubeBox* open_;

  // Enter in the search box.
  void Submit() {
    const std::string text = query_->GetValue().Left(kQueryChars).utf8_string();
    if (text.empty()) return;
    State& state = TheState();
    state.query = text;
    state.results.clear();
    state.next_token.clear();
    state.playlist = false;
    Fill(-1);
    ParsedUrl url;
    if (LooksLikeYouTubeAddress(text) && ParseYouTubeUrl(text, &url)) {
      if (url.is_playlist) {
        state.playlist = true;
        state.playlist_id = url.id;
        Start(Request::Playlist, url.id, {});
        return;
      }
      if (!url.is_channel) {
        pending_.Cancel();  // a search still on its way would refill the list under the video
        PlayYouTubeVideo(url.id);
        return;
      }
      // A channel is searched for by its address as words.
    }
    Speak(Tr("Searching"));
    Start(Request::Search, text, {});
  }

  // "&Load More".
  void LoadMore() {
    State& state = TheState();
    if (state.next_token.empty()) return;
    Speak(Tr("Loading more"));
    if (state.playlist) {
      Start(Request::More, state.playlist_id, {});
    } else {
      Start(Request::More, state.query, state.next_token);
    }
  }

  void PlaySelected() {
    if (const YouTubeResult* r = Selected()) PlayYouTubeVideo(r->id);
  }

  void SaveSelected() {
    if (const YouTubeResult* r = Selected()) SaveYouTubeAudio(r->id, r->title);
  }

  // Stops the pending request, which then says nothing; true when one was pending.
  bool CancelPending() { return pending_.Cancel(); }

 private:
  const YouTubeResult* Selected() const {
    const std::vector<YouTubeResult>& results = TheState().results;
    const int line = list_->GetSelection();
    return line >= 0 && line < static_cast<int>(results.size()) ? &results[line] : nullptr;
  }

  // The list box from the results, the caret on `caret` (the first line when -1 and there are
  // lines); Load More only while there is a next page.
  void Fill(int caret) {
    const State& state = TheState();
    ui::RefillList(list_, ui::ListLines(state.results, ResultLine),
                   caret < 0 ? (state.results.empty() ? -1 : 0) : caret);
    load_more_->Enable(!state.next_token.empty());
  }

  void Start(Request kind, std::string what, std::string token) {
    const unsigned job = pending_.Begin();
    const bool playlist = kind == Request::Playlist || (kind == Request::More && TheState().playlist);
    auto cancel = workers_.Start([job, kind, playlist, what = std::move(what), token = std::move(token),
                                    services = CurrentServices()](const net::CancelToken& cancel) {
      auto page = std::make_shared<SearchPage>(playlist ? LoadYouTubePlaylist(services, what, &cancel)
                                                        : YouTubeSearch(services, what, token, &cancel));
      if (cancel.Cancelled() || page->cancelled) return;  // replaced or stopped: nothing more is said
      shell::PostTask(shell::UiTask([job, kind, page]() mutable {
        if (open_) open_->Arrived(job, kind, std::move(*page));
      }));
    });
    pending_.Attach(cancel);
    if (!cancel) Arrived(job, kind, SearchPage{});  // no thread: nothing found
  }

  void Arrived(unsigned job, Request kind, SearchPage page) {
    if (!pending_.Finish(job)) return;  // a later request replaced it
    State& state = TheState();
    if (kind == Request::More) {
      const int before = static_cast<int>(state.results.size());
      const int caret = std::max(list_->GetSelection(), 0);  // single selection: the caret
      state.next_token = page.next_token;
      for (YouTubeResult& r : page.results) state.results.push_back(std::move(r));
      Fill(before == 0 ? -1 : caret);
      if (page.timed_out) {
        Speak(Tr("yt-dlp did not answer in time"));
        return;
      }
      Speak(CountText("%d more loaded", static_cast<int>(state.results.size()) - before));
      return;
    }
    state.results = std::move(page.results);
    state.next_token = page.next_token;
    Fill(-1);
    if (page.timed_out) {
      Speak(Tr("yt-dlp did not answer in time"));
    } else if (kind == Request::Playlist) {
      Speak(Tr("Playlist loaded"));
    } else if (state.results.empty()) {
      Speak(Tr("No results or search failed"));
    } else {
      Speak(CountText("%d results", static_cast<int>(state.results.size())));
    }
  }

  void CloseWindow() {
    pending_.Cancel();
    if (open_ == this) open_ = nullptr;
    Hide();
    Destroy();
  }

  void OnCharHook(wxKeyEvent& event) {
    if (ui::LeaveKeyToOpenMenu(event)) return;
    const int key = event.GetKeyCode();
    const int mods = event.GetModifiers();
    if (key == WXK_ESCAPE && mods == wxMOD_NONE) {
      // A pending search is stopped first; the next Escape closes.
      if (CancelPending()) {
        Speak(Tr("Cancelled"));
      } else {
        CloseWindow();
      }
      return;
    }
    if ((key == 'Y' || key == 'y') && mods == (wxMOD_CONTROL | wxMOD_SHIFT)) {
      SpeakDownloadProgress();  // the main window's key, here too
      return;
    }
    if (IsEnter(key) && mods == wxMOD_NONE) {
      wxWindow* focus = FindFocus();
      if (focus == query_) {
        Submit();
        return;
      }
      if (focus == list_) {
        PlaySelected();
        return;
      }
    }
    event.Skip();
  }

  wxTextCtrl* query_ = nullptr;
  wxListBox* list_ = nullptr;
  wxButton* load_more_ = nullptr;
  ui::PendingRequest pending_;
  ui::WorkerThreads workers_;  // last: destroyed (cancelled and waited for) first
};

YouTubeBox* YouTubeBox::open_ = nullptr;

}  // namespace

void OpenYouTubeWindow(wxWindow* owner) {
  if (YouTubeBox::open_) {
    YouTubeBox::open_->Show();
    YouTubeBox::open_->Raise();
    YouTubeBox::open_->SetFocus();
    return;
  }
  if (!IsYtDlpAvailable(Settings().YtdlpPath)) {
    if (shell::MainWindow* w = shell::Main()) {
      w->ShowMessage(Tr("yt-dlp is not configured. Please set the yt-dlp path in Options > YouTube tab."),
                     Tr("YouTube"), shell::Icon::Warning);
    }
    return;
  }
  auto* box = new YouTubeBox(owner);
  box->Show();
  box->Raise();
}

wxDialog* YouTubeWindow() { return YouTubeBox::open_; }

void ResetYouTubeState() { TheState() = State{}; }

const std::vector<YouTubeResult>& YouTubeResultsForTesting() { return TheState().results; }

void SetYtDlpTimeoutForTesting(int timeout_ms) { g_timeout_for_testing = timeout_ms; }

}  // namespace youtube
