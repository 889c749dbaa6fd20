// The Search tab of the Podcasts dialog (podcast_search_dialog.cpp): the iTunes search and its
// results (preview, subscribe), adding a feed by its address and importing an OPML file. The
// requests run on workers; their results come back to the UI thread as data and are dropped when
// the tab has gone or a newer request replaced them. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

class wxKeyEvent;
class wxWindow;

namespace podcasts {

class SearchTab {
 public:
  // Builds the tab's page inside `book` (the dialog's notebook). `subscribed` runs after
  // subscriptions were added (the id of the last one added, or -1), so the other tab shows them.
  SearchTab(wxWindow* book, std::function<void(int id)> subscribed);
  ~SearchTab();
  SearchTab(const SearchTab&) = delete;
  SearchTab& operator=(const SearchTab&) = delete;

  wxWindow* Page() const;
  // Puts the focus on the tab's first control, the search field.
  void FocusFirst();
  // A key pressed inside the dialog: true when the tab acted on it (Enter in the search field).
  bool HandleKey(wxKeyEvent& event);
  // Ends the pending requests, which then say nothing; true when one was pending.
  bool CancelPending();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether a list's activation (Enter, or a double click) came from the mouse: a press in the list
// at `last_click_ms` (wxGetLocalTimeMillis) lies within a double click's time.
bool ActivatedByMouse(long long last_click_ms);

// The OPML file to import (`save` false) or the place to export to (`save` true), asked with the
// file dialog or the test's answer (podcasts_dialog.cpp); empty when the user cancelled.
std::string AskOpmlFile(wxWindow* owner, bool save);

}  // namespace podcasts
