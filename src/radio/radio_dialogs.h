// The radio's dialogs (wx): the Internet Radio dialog with its Favorites and Search tabs, and the
// Add / Edit Station dialog. Their logic lives in favorites.cpp, favorites_files.cpp, the
// library database and the station directories. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "stream_playlists.h"

class wxDialog;
class wxWindow;

namespace radio {

// Dialog and control ids.
enum : int {
  kRadioDialogId = 850,
  kRadioTabsId = 851,
  kFavoritesListId = 852,
  kFavoritesAddId = 853,
  kFavoritesImportId = 854,
  kSearchEditId = 855,
  kSearchButtonId = 856,
  kResultsListId = 857,
  kAddToFavoritesId = 858,
  kSourceChoiceId = 859,
  kStationDialogId = 860,
  kStationNameId = 861,
  kStationUrlId = 862,
  kFavoritesExportId = 863,
  kCountryComboId = 864,
  kCountryLabelId = 865,
  kStationsLabelId = 866,
};

// The Internet Radio dialog (Ctrl+R), modal; it stays open while a station plays.
void RadioDialog(wxWindow* parent);

// The Add Radio Station dialog owned by `parent`, its address field holding `url`; true when a
// station was added (the caller says "Station added").
bool AddStationDialog(wxWindow* parent, const std::string& url);

// One address of `choices`: none for none, the only one, or the one the user picks from a popup
// menu of their titles (empty when the menu is dismissed).
std::string ChooseStream(wxWindow* owner, const std::vector<StreamChoice>& choices);

// The dialogs built but not shown, for tests; the caller destroys them.
wxDialog* MakeRadioDialog(wxWindow* parent);
// The station dialog: Add Radio Station (`editing` false) or Edit Station, filled with `name`
// and `url`.
wxDialog* MakeStationDialog(wxWindow* parent, bool editing, const std::string& name,
                            const std::string& url);
// The texts of a station dialog after OK.
std::string StationDialogName(wxDialog* dialog);
std::string StationDialogUrl(wxDialog* dialog);

// How the radio dialog asks for a file to import (`save` false) or a place to export to (`save`
// true): (owner, save) → the chosen path, empty when the user cancelled. Tests put an answer in
// its place; an empty function restores the file dialogs.
using FileQuestion = std::function<std::string(wxWindow*, bool save)>;
void SetFileQuestionForTesting(FileQuestion ask);

// Tests: forgets RadioBrowser's country list, so the next dialog fetches it again.
void ResetRadioDialogForTesting();

}  // namespace radio
