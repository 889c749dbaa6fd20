// The radio dialog's Search tab: a directory search runs on a worker while the dialog keeps
// answering keys; its stations come back as data. Using a station (play, copy, add) looks its
// stream up on a worker too, then offers a choice when the station has several streams. The
// country list of RadioBrowser is fetched once per run, also on a worker.
#include <wx/clipbrd.h>
#include <wx/wx.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "accessibility.h"
#include "dialog_buttons.h"
#include "favorites.h"
#include "favorites_table.h"
#include "list_caret.h"
#include "list_fill.h"
#include "radio_dialogs.h"
#include "search_tab.h"
#include "shell.h"
#include "speech.h"
#include "station_directories.h"
#include "thread_check.h"
#include "tr.h"
#include "worker_threads.h"

namespace radio {

namespace {

// The directories, in the order of the Source choice (DirectorySource's values). Product names:
// not translated.
constexpr const char* kSourceNames[] = {"RadioBrowser", "TuneIn", "iHeartRadio"};
constexpr const char* kAnyCountry = "(Any)";
constexpr int kTermChars = 255;  // the longest search term and country name taken

// RadioBrowser's countries: fetched at most once per run (a cancelled fetch does not count).
// UI thread only.
struct CountryList {
  std::vector<std::string> names;  // largest station count first
  bool loaded = false;
  bool loading = false;
};

CountryList& Countries() {
  SL_ASSERT_UI_THREAD();
  static CountryList countries;
  return countries;
}

enum class Use { Play, Copy, Add };

// What a stream look-up found for a station.
struct LookUp {
  unsigned job = 0;
  Use use = Use::Play;
  std::string name;            // the station's
  bool offers_choice = false;  // TuneIn and iHeartRadio: the streams in `choices`
  std::string url;             // RadioBrowser: the stream, empty when none was found
  std::vector<StreamChoice> choices;
};

wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text); }

std::string CutChars(const wxString& text) { return text.Left(kTermChars).utf8_string(); }

bool IsEnter(int key) { return key == WXK_RETURN || key == WXK_NUMPAD_ENTER; }

}  // namespace

struct SearchTab::Impl {
  Impl(wxWindow* book, std::function<void()> added);
  ~Impl();

  void Build(wxWindow* book);
  void ApplyLayout();
  DirectorySource Source() const {
    return static_cast<DirectorySource>(std::max(source->GetSelection(), 0));
  }

  // Searching.
  void RunSearch();
  void SearchArrived(unsigned job, std::vector<StationResult> results);

  // Using a station.
  void UseSelected(Use use);
  void LookUpArrived(LookUp found);

  // The country list.
  void LoadCountries();
  void FillCountries();
  static void CountriesArrived(std::vector<std::string> names, bool cancelled);

  unsigned NewJob();
  bool CancelPending();

  wxPanel* page = nullptr;
  wxChoice* source = nullptr;
  wxTextCtrl* term = nullptr;
  wxStaticText* country_label = nullptr;
  wxComboBox* country = nullptr;
  wxListBox* results_list = nullptr;
  std::function<void()> favorites_added;

  std::vector<StationResult> results;  // the lines of results_list
  unsigned pending_job = 0;            // 0: nothing pending
  std::shared_ptr<net::CancelToken> pending_cancel;

  // The tab that is open (one radio dialog at a time) and the last job number given: a job's
  // number is never given twice, so a late result finds its own tab or none.
  static Impl* open;
  static unsigned last_job;

  ui::WorkerThreads workers;  // last: destroyed (cancelled and waited for) first
};

SearchTab::Impl* SearchTab::Impl::open = nullptr;
unsigned SearchTab::Impl::last_job = 0;

SearchTab::Impl::Impl(wxWindow* book, std::function<void()> added)
    : favorites_added(std::move(added)) {
  Build(book);
  open = this;
  if (Countries().loaded) {
    FillCountries();
  } else {
    LoadCountries();
  }
}

SearchTab::Impl::~Impl() {
  if (open == this) open = nullptr;
  workers.CancelAll();
}

void SearchTab::Impl::Build(wxWindow* book) {
  page = new wxPanel(book);
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  // The window order is the Tab order: source, term, Search, country, stations, Add to Favorites.
  // Each caption is made right before its control: LinkLabels makes it the control's name.
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticText(page, wxID_ANY, "&Source:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  source = new wxChoice(page, kSourceChoiceId);
  for (const char* name : kSourceNames) source->Append(name);
  source->SetSelection(static_cast<int>(DirectorySource::RadioBrowser));
  top->Add(source, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  term = new wxTextCtrl(page, kSearchEditId, wxEmptyString, wxDefaultPosition, wxSize(180, -1));
  term->SetMaxLength(kTermChars);
  // The field has no caption on screen; a screen reader names it.
  ui::SetAccessibleName(term, FromUtf8(Tr("Search term")));
  top->Add(term, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  top->Add(new wxButton(page, kSearchButtonId, "&Search"), 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(top, 0, wxALL | wxEXPAND, 7);

  auto* middle = new wxBoxSizer(wxHORIZONTAL);
  country_label = new wxStaticText(page, kCountryLabelId, "Co&untry:");
  middle->Add(country_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  country = new wxComboBox(page, kCountryComboId, wxEmptyString, wxDefaultPosition, wxSize(200, -1),
                           0, nullptr, wxCB_DROPDOWN);
  middle->Add(country, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(middle, 0, wxLEFT | wxRIGHT | wxEXPAND, 7);

  sizer->Add(new wxStaticText(page, kStationsLabelId, "S&tations:"), 0, wxLEFT | wxRIGHT | wxTOP,
             7);
  results_list = new wxListBox(page, kResultsListId, wxDefaultPosition, wxSize(400, 160), 0,
                               nullptr, wxLB_SINGLE | wxLB_NEEDED_SB);
  sizer->Add(results_list, 1, wxALL | wxEXPAND, 7);

  sizer->Add(ui::HintButtonRow(page, wxID_ANY, "Enter = play, Escape = close",
                               {{kAddToFavoritesId, "Add to &Favorites"}}),
             0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);
  page->SetSizer(sizer);

  source->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyLayout(); });
  page->Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { RunSearch(); }, kSearchButtonId);
  page->Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { UseSelected(Use::Add); }, kAddToFavoritesId);
  results_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { UseSelected(Use::Play); });
}

void SearchTab::Impl::ApplyLayout() {
  const bool countries = Source() == DirectorySource::RadioBrowser;
  country_label->Show(countries);
  country->Show(countries);
  page->Layout();
}

unsigned SearchTab::Impl::NewJob() {
  CancelPending();
  pending_job = ++last_job;
  return pending_job;
}

bool SearchTab::Impl::CancelPending() {
  if (pending_job == 0) return false;
  if (pending_cancel) pending_cancel->Cancel();
  pending_cancel.reset();
  pending_job = 0;
  return true;
}

// ---- Searching ----

void SearchTab::Impl::RunSearch() {
  ApplyLayout();
  const DirectorySource from = Source();
  const std::string text = CutChars(term->GetValue());
  std::string in_country;
  if (from == DirectorySource::RadioBrowser) {
    in_country = CutChars(country->GetValue());
    if (in_country == kAnyCountry) in_country.clear();
  }
  if (text.empty() && in_country.empty()) {
    Speak(Tr("Enter a search term"));
    return;
  }
  const unsigned job = NewJob();
  results.clear();
  results_list->Clear();
  Speak(Tr("Searching"));
  pending_cancel = workers.Start([job, from, text, in_country](const net::CancelToken& cancel) {
    std::vector<StationResult> found;
    SearchDirectory(from, text, in_country, found, &cancel);
    if (cancel.Cancelled()) return;  // replaced or stopped: nothing more is said
    shell::PostTask(shell::UiTask([job, found = std::move(found)]() mutable {
      if (open) open->SearchArrived(job, std::move(found));
    }));
  });
  if (!pending_cancel) SearchArrived(job, {});
}

void SearchTab::Impl::SearchArrived(unsigned job, std::vector<StationResult> found) {
  if (job != pending_job) return;  // a later request replaced it
  pending_job = 0;
  pending_cancel.reset();
  results = std::move(found);
  results_list->Set(ui::ListLines(results, StationResultLine));
  if (results.empty()) {
    Speak(Tr("No stations found"));
    return;
  }
  char said[128];
  std::snprintf(said, sizeof said, Tr("Found %d stations").c_str(),
                static_cast<int>(results.size()));
  Speak(said);
  ui::SetListCaret(results_list, 0);
  // The list takes the focus unless the user went to the other tab meanwhile.
  if (ui::IsShownTab(page)) results_list->SetFocus();
}

// ---- Using a station ----

void SearchTab::Impl::UseSelected(Use use) {
  const int line = results_list->GetSelection();
  if (line < 0 || line >= static_cast<int>(results.size())) {
    if (use == Use::Add) Speak(Tr("Select a station first"));
    return;
  }
  const StationResult station = results[line];
  const unsigned job = NewJob();
  pending_cancel = workers.Start([job, use, station](const net::CancelToken& cancel) {
    LookUp found;
    found.job = job;
    found.use = use;
    found.name = station.name;
    found.offers_choice = station.source != DirectorySource::RadioBrowser;
    if (found.offers_choice) {
      found.choices = ResultStreamChoices(station, &cancel);
    } else {
      found.url = ResultStreamUrl(station, &cancel);
    }
    if (cancel.Cancelled()) return;
    shell::PostTask(shell::UiTask([found = std::move(found)]() mutable {
      if (open) open->LookUpArrived(std::move(found));
    }));
  });
  if (!pending_cancel) {
    LookUp nothing;
    nothing.job = job;
    LookUpArrived(std::move(nothing));  // no thread: no address
  }
}

void SearchTab::Impl::LookUpArrived(LookUp found) {
  if (found.job != pending_job) return;
  pending_job = 0;
  pending_cancel.reset();
  std::string url = found.url;
  if (found.offers_choice && !found.choices.empty()) {
    url = ChooseStream(results_list, found.choices);
    if (url.empty()) return;  // the user dismissed the menu
  }
  if (url.empty()) {
    Speak(Tr("Could not get stream URL"));
    return;
  }
  switch (found.use) {
    case Use::Play:
      PlayStation(url);
      break;
    case Use::Copy: {
      wxClipboardLocker locker;
      if (!!locker && wxTheClipboard->SetData(new wxTextDataObject(FromUtf8(url))))
        Speak(Tr("URL copied"));
      break;
    }
    case Use::Add:
      if (AddRadioFavorite(found.name, url) < 0) {
        Speak(Tr("Failed to add station"));
      } else {
        Speak(Tr("Added to favorites"));
        if (favorites_added) favorites_added();
      }
      break;
  }
}

// ---- The country list ----

void SearchTab::Impl::LoadCountries() {
  CountryList& list = Countries();
  FillCountries();  // "(Any)" while the list is on its way
  if (list.loaded || list.loading) return;
  list.loading = true;
  auto started = workers.Start([](const net::CancelToken& cancel) {
    std::vector<std::string> names = FetchCountries(&cancel);
    const bool cancelled = cancel.Cancelled();
    shell::PostTask(shell::UiTask([names = std::move(names), cancelled]() mutable {
      CountriesArrived(std::move(names), cancelled);
    }));
  });
  if (!started) list.loading = false;
}

void SearchTab::Impl::CountriesArrived(std::vector<std::string> names, bool cancelled) {
  CountryList& list = Countries();
  list.loading = false;
  if (!cancelled) {
    // A failed fetch counts too: only "(Any)" until the next start of the program.
    list.names = std::move(names);
    list.loaded = true;
  }
  if (!open) return;
  if (list.loaded) {
    open->FillCountries();
  } else {
    open->LoadCountries();  // the dialog that started the fetch closed; this one needs it
  }
}

void SearchTab::Impl::FillCountries() {
  // What the user typed or picked stays.
  const wxString typed = country->GetValue();
  wxArrayString lines;
  lines.Add(kAnyCountry);
  for (const std::string& name : Countries().names) lines.Add(FromUtf8(name));
  country->Set(lines);
  if (typed.empty()) {
    country->SetSelection(0);
  } else {
    country->ChangeValue(typed);
  }
}

// ---- The tab ----

SearchTab::SearchTab(wxWindow* book, std::function<void()> favorites_added)
    : impl_(std::make_unique<Impl>(book, std::move(favorites_added))) {}

SearchTab::~SearchTab() = default;

wxWindow* SearchTab::Page() const { return impl_->page; }

void SearchTab::ApplyLayout() { impl_->ApplyLayout(); }

bool SearchTab::CancelPending() { return impl_->CancelPending(); }

bool SearchTab::HandleKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const int mods = event.GetModifiers();
  wxWindow* focus = wxWindow::FindFocus();
  if (focus == impl_->term && IsEnter(key) && mods == wxMOD_NONE) {
    impl_->RunSearch();
    return true;
  }
  if (focus != impl_->results_list) return false;
  if (IsEnter(key) && mods == wxMOD_NONE) {
    impl_->UseSelected(Use::Play);
    return true;
  }
  if (key == 'C' && mods == wxMOD_CONTROL) {
    impl_->UseSelected(Use::Copy);
    return true;
  }
  return false;
}

void ResetRadioDialogForTesting() { Countries() = CountryList{}; }

std::string ChooseStream(wxWindow* owner, const std::vector<StreamChoice>& choices) {
  if (choices.empty()) return {};
  if (choices.size() == 1 || !owner) return choices.front().url;
  wxMenu menu;
  for (size_t i = 0; i < choices.size(); ++i) {
    wxString title = FromUtf8(choices[i].title);
    title.Replace("&", "&&");  // a title's "&" is no access key
    menu.Append(static_cast<int>(i) + 1, title);
  }
  const int chosen = owner->GetPopupMenuSelectionFromUser(menu);
  if (chosen < 1 || chosen > static_cast<int>(choices.size())) return {};
  return choices[chosen - 1].url;
}

}  // namespace radio
