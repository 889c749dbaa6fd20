// The Podcasts dialog's Search tab: the iTunes search, a result's preview and subscription,
// adding a feed by its address (with a user name and password for that one fetch) and importing
// an OPML file. Every request runs on a worker while the dialog keeps answering keys.
#include <wx/wx.h>

#include <string>
#include <utility>
#include <vector>

#include "accessibility.h"
#include "dialog_buttons.h"
#include "list_fill.h"
#include "podcast_actions.h"
#include "podcast_search_tab.h"
#include "podcast_settings.h"
#include "podcasts_dialogs.h"
#include "shell.h"
#include "speech.h"
#include "text_viewer.h"
#include "tr.h"
#include "worker_threads.h"

namespace podcasts {

namespace {

constexpr int kTermChars = 255;  // the longest search term taken

wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text); }

bool IsEnter(int key) { return key == WXK_RETURN || key == WXK_NUMPAD_ENTER; }

std::string CountText(const char* key, int count) {
  char text[128];
  std::snprintf(text, sizeof text, Tr(key).c_str(), count);
  return text;
}

// A feed fetched for Add URL.
struct FetchedFeed {
  bool ok = false;
  std::string title;
  net::FetchReport report;
};

}  // namespace

struct SearchTab::Impl {
  Impl(wxWindow* book, std::function<void(int)> subscribed);
  ~Impl();

  void Build(wxWindow* book);
  bool OnThisTab() const;
  // Runs `work` on a worker for `request`; false (nothing started) when no thread could start.
  bool Start(ui::PendingRequest& request, ui::WorkerThreads::Work work);

  void RunSearch();
  void SearchArrived(unsigned job, std::vector<PodcastSearchResult> found);
  void Preview();
  void PreviewArrived(unsigned job, std::string audio_url);
  void SubscribeSelected();
  void AddUrl();
  void AddUrlArrived(unsigned job, const std::string& url, FetchedFeed feed);
  void ImportOpml();
  void ImportArrived(unsigned job, std::vector<OpmlFeed> feeds);

  wxPanel* page = nullptr;
  wxTextCtrl* term = nullptr;
  wxListBox* results_list = nullptr;
  std::function<void(int)> subscribed;

  std::vector<PodcastSearchResult> results;  // the lines of results_list
  long long last_click_ms = 0;               // the last mouse press in results_list
  ui::PendingRequest search, preview, add, import;

  // The tab that is open (one Podcasts dialog at a time): a late result finds it or none.
  static Impl* open;

  ui::WorkerThreads workers;  // last: destroyed (cancelled and waited for) first
};

SearchTab::Impl* SearchTab::Impl::open = nullptr;

SearchTab::Impl::Impl(wxWindow* book, std::function<void(int)> added)
    : subscribed(std::move(added)) {
  Build(book);
  open = this;
}

SearchTab::Impl::~Impl() {
  if (open == this) open = nullptr;
  workers.CancelAll();
}

void SearchTab::Impl::Build(wxWindow* book) {
  page = new wxPanel(book);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The window order is the Tab order. The caption is made right before its field: LinkLabels
  // makes it the field's name.
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticText(page, kSearchLabelId, "&Search iTunes:"), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  term = new wxTextCtrl(page, kSearchEditId, wxEmptyString, wxDefaultPosition, wxSize(240, -1));
  term->SetMaxLength(kTermChars);
  top->Add(term, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  // Not "&Search": Alt+S is the caption's, which focuses the field (where Enter searches).
  top->Add(new wxButton(page, kSearchButtonId, "Sea&rch"), 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(top, 0, wxALL | wxEXPAND, 7);

  results_list = new wxListBox(page, kResultsListId, wxDefaultPosition, wxSize(460, 220), 0,
                               nullptr, wxLB_SINGLE | wxLB_NEEDED_SB);
  sizer->Add(results_list, 1, wxLEFT | wxRIGHT | wxEXPAND, 7);

  sizer->Add(ui::HintButtonRow(page, kSearchHintId, "Enter = preview, Escape = close",
                               {{kSubscribeId, "S&ubscribe"},
                                {kImportOpmlId, "&Import OPML..."},
                                {kAddUrlId, "&Add URL..."}}),
             0, wxALL | wxEXPAND, 7);
  page->SetSizer(sizer);

  page->Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { RunSearch(); }, kSearchButtonId);
  page->Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { SubscribeSelected(); }, kSubscribeId);
  page->Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { ImportOpml(); }, kImportOpmlId);
  page->Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { AddUrl(); }, kAddUrlId);
  // The list's activation is Enter (a preview) or a double click (subscribe): the toolkit's list
  // takes Enter itself, so it never reaches the dialog's keys.
  results_list->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
    last_click_ms = wxGetLocalTimeMillis().GetValue();
    event.Skip();
  });
  results_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
    if (ActivatedByMouse(last_click_ms)) {
      SubscribeSelected();
    } else {
      Preview();
    }
  });
}

bool SearchTab::Impl::OnThisTab() const { return ui::IsShownTab(page); }

bool SearchTab::Impl::Start(ui::PendingRequest& request, ui::WorkerThreads::Work work) {
  auto cancel = workers.Start(std::move(work));
  request.Attach(cancel);
  return cancel != nullptr;
}

// ---- Searching ----

void SearchTab::Impl::RunSearch() {
  const std::string text = term->GetValue().Left(kTermChars).utf8_string();
  if (text.empty()) {
    Speak(Tr("Enter a search term"));  // a key that did nothing would leave the user guessing
    return;
  }
  const unsigned job = search.Begin();
  results.clear();
  results_list->Clear();
  Speak(Tr("Searching"));
  const std::string host = Settings().ITunesHost;
  const bool started = Start(search, [job, host, text](const net::CancelToken& cancel) {
    std::vector<PodcastSearchResult> found = SearchItunes(host, text, &cancel);
    if (cancel.Cancelled()) return;  // replaced or stopped: nothing more is said
    shell::PostTask(shell::UiTask([job, found = std::move(found)]() mutable {
      if (open) open->SearchArrived(job, std::move(found));
    }));
  });
  if (!started) SearchArrived(job, {});
}

void SearchTab::Impl::SearchArrived(unsigned job, std::vector<PodcastSearchResult> found) {
  if (!search.Finish(job)) return;  // a later request replaced it
  results = std::move(found);
  ui::RefillList(results_list, ui::ListLines(results, SearchResultLine), 0);
  if (results.empty()) {
    Speak(Tr("No results"));
    return;
  }
  // The list takes the focus unless the user went to the other tab meanwhile.
  if (OnThisTab()) results_list->SetFocus();
  Speak(CountText("%d results", static_cast<int>(results.size())));
}

// ---- A result ----

void SearchTab::Impl::Preview() {
  const int line = results_list->GetSelection();
  if (line < 0 || line >= static_cast<int>(results.size())) return;
  const std::string url = results[line].feed_url;
  const unsigned job = preview.Begin();
  Speak(Tr("Loading preview"));
  const bool started = Start(preview, [job, url](const net::CancelToken& cancel) {
    std::string title;
    std::vector<PodcastEpisode> episodes;
    std::string audio;
    if (FetchFeed(url, "", "", &title, &episodes, nullptr, &cancel) && !episodes.empty())
      audio = episodes.front().audio_url;
    if (cancel.Cancelled()) return;
    shell::PostTask(shell::UiTask([job, audio = std::move(audio)]() mutable {
      if (open) open->PreviewArrived(job, std::move(audio));
    }));
  });
  if (!started) PreviewArrived(job, {});
}

void SearchTab::Impl::PreviewArrived(unsigned job, std::string audio_url) {
  if (!preview.Finish(job)) return;
  if (audio_url.empty()) {
    Speak(Tr("No episodes found"));
    return;
  }
  // The current subscription stays: a preview is not a load.
  Speak(PlayEpisodes({audio_url}));
}

void SearchTab::Impl::SubscribeSelected() {
  const int line = results_list->GetSelection();
  if (line < 0 || line >= static_cast<int>(results.size())) {
    Speak(Tr("Select a podcast first"));
    return;
  }
  const int id = Subscribe(results[line].name, results[line].feed_url);
  if (id < 0) {
    Speak(Tr("Already subscribed or failed"));
    return;
  }
  if (subscribed) subscribed(id);
  Speak(Tr("Subscribed"));
}

// ---- Add URL ----

void SearchTab::Impl::AddUrl() {
  FeedAddress address;
  if (!AddPodcastDialog(wxGetTopLevelParent(page), &address)) return;
  const unsigned job = add.Begin();
  Speak(Tr("Fetching feed"));
  // The user name and password serve this one fetch: the worker's copy is all there is.
  const bool started = Start(add, [job, address](const net::CancelToken& cancel) {
    FetchedFeed feed;
    std::vector<PodcastEpisode> episodes;
    feed.ok = FetchFeed(address.url, address.user, address.password, &feed.title, &episodes,
                        &feed.report, &cancel);
    if (cancel.Cancelled()) return;
    shell::PostTask(shell::UiTask([job, url = address.url, feed = std::move(feed)]() mutable {
      if (open) open->AddUrlArrived(job, url, std::move(feed));
    }));
  });
  if (!started) AddUrlArrived(job, address.url, {});  // no thread: nothing was fetched
}

void SearchTab::Impl::AddUrlArrived(unsigned job, const std::string& url, FetchedFeed feed) {
  if (!add.Finish(job)) return;
  if (!feed.ok) {
    Speak(Tr("Failed to fetch feed"));
    ui::ShowTextViewer(wxGetTopLevelParent(page), Tr("Podcast Fetch Failed"),
                       FormatFetchReport(url, feed.report));
    return;
  }
  const int id = Subscribe(feed.title.empty() ? Tr("Unknown Podcast") : feed.title, url);
  if (id < 0) {
    Speak(Tr("Already subscribed or failed"));
    return;
  }
  if (subscribed) subscribed(id);
  Speak(Tr("Podcast added"));
}

// ---- OPML import ----

void SearchTab::Impl::ImportOpml() {
  const std::string path = AskOpmlFile(wxGetTopLevelParent(page), false);
  if (path.empty()) return;
  std::vector<OpmlFeed> feeds = ReadOpmlFile(path);
  if (feeds.empty()) {
    Speak(Tr("No feeds found in file"));
    return;
  }
  const unsigned job = import.Begin();
  Speak(Tr("Importing feeds"));
  bool untitled = false;
  for (const OpmlFeed& f : feeds) untitled = untitled || f.title.empty();
  if (!untitled) {
    ImportArrived(job, std::move(feeds));  // nothing to fetch
    return;
  }
  // Feeds without a title are fetched for it on a worker; the subscriptions are added here.
  const bool started = Start(import, [job, feeds](const net::CancelToken& cancel) mutable {
    ImportTitles(feeds, &cancel);
    if (cancel.Cancelled()) return;
    shell::PostTask(shell::UiTask([job, feeds = std::move(feeds)]() mutable {
      if (open) open->ImportArrived(job, std::move(feeds));
    }));
  });
  if (!started) ImportArrived(job, std::move(feeds));  // untitled feeds become Unknown Podcast
}

void SearchTab::Impl::ImportArrived(unsigned job, std::vector<OpmlFeed> feeds) {
  if (!import.Finish(job)) return;
  const std::string said = SubscribeImported(feeds);
  if (subscribed) subscribed(-1);
  Speak(said);
}

// ---- The tab ----

SearchTab::SearchTab(wxWindow* book, std::function<void(int)> subscribed)
    : impl_(std::make_unique<Impl>(book, std::move(subscribed))) {}

SearchTab::~SearchTab() = default;

wxWindow* SearchTab::Page() const { return impl_->page; }

void SearchTab::FocusFirst() { impl_->term->SetFocus(); }

bool SearchTab::CancelPending() {
  bool any = false;
  for (ui::PendingRequest* r : {&impl_->search, &impl_->preview, &impl_->add, &impl_->import})
    any = r->Cancel() || any;
  return any;
}

bool SearchTab::HandleKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (!IsEnter(key) || event.GetModifiers() != wxMOD_NONE) return false;
  wxWindow* focus = wxWindow::FindFocus();
  if (focus == impl_->term) {
    impl_->RunSearch();
    return true;
  }
  return false;
}

}  // namespace podcasts
