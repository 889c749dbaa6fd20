// The Search tab of the radio dialog (search_tab_dialog.cpp): the directory, country and term,
// the results, and what a result does (play, copy, add to the favorites). Searches and stream
// look-ups run on workers; their results come back to the UI thread as data and are dropped when
// the tab has gone or a newer request replaced them. UI thread only.
#pragma once

#include <functional>
#include <memory>

class wxKeyEvent;
class wxWindow;

namespace radio {

class SearchTab {
 public:
  // Builds the tab's page inside `book` (the dialog's notebook). `favorites_added` runs after a
  // result was added to the favorites.
  SearchTab(wxWindow* book, std::function<void()> favorites_added);
  ~SearchTab();
  SearchTab(const SearchTab&) = delete;
  SearchTab& operator=(const SearchTab&) = delete;

  wxWindow* Page() const;
  // The page's own layout: the country controls only for RadioBrowser.
  void ApplyLayout();
  // A key pressed inside the dialog: true when the tab acted on it (Enter in the search field or
  // the results, Ctrl+C in the results).
  bool HandleKey(wxKeyEvent& event);
  // Ends the pending search or stream look-up, which then says nothing; true when one was
  // pending.
  bool CancelPending();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace radio
