// The podcasts' dialogs (wx): the Podcasts dialog with its Subscriptions and Search tabs, and the
// Add Podcast dialog. Their logic lives in podcast_actions, the feed reader, the subscriptions'
// table and the download queue. Feeds, searches, previews and an import's titles are fetched on
// the dialog's workers while it keeps answering keys; Escape stops what is pending. UI thread
// only.
#pragma once

#include <functional>
#include <string>

class wxDialog;
class wxWindow;

namespace podcasts {

// Dialog and control ids.
enum : int {
  kPodcastsDialogId = 950,
  kPodcastTabsId = 951,
  kSubscriptionsListId = 952,
  kEpisodesListId = 953,
  kDescriptionId = 955,
  kRefreshId = 956,
  kSearchEditId = 960,
  kSearchButtonId = 961,
  kResultsListId = 962,
  kSubscribeId = 963,
  kAddUrlId = 964,
  kSubscriptionsLabelId = 965,
  kEpisodesLabelId = 966,
  kSubscriptionsHintId = 967,
  kSearchLabelId = 968,
  kSearchHintId = 969,
  kAddPodcastDialogId = 970,
  kFeedUrlId = 972,
  kUserNameId = 973,
  kPasswordId = 974,
  kDownloadId = 975,
  kImportOpmlId = 976,
  kDownloadAllId = 977,
  kExportOpmlId = 978,
};

// The Podcasts dialog (Ctrl+Shift+P), modal; it stays open while an episode plays.
void PodcastsDialog(wxWindow* parent);

// What the Add Podcast dialog hands back on OK: the address trimmed of blanks, the user name and
// password as typed (used for one fetch, never stored).
struct FeedAddress {
  std::string url, user, password;
};
// The Add Podcast dialog; false when cancelled.
bool AddPodcastDialog(wxWindow* parent, FeedAddress* address);

// The dialogs built but not shown, for tests; the caller destroys them.
wxDialog* MakePodcastsDialog(wxWindow* parent);
wxDialog* MakeAddPodcastDialog(wxWindow* parent);
// The fields of an Add Podcast dialog closed with OK.
FeedAddress AddPodcastDialogAddress(wxDialog* dialog);

// How the dialog asks for an OPML file to import (`save` false) or a place to export to (`save`
// true), and asks a Yes/No question (owner, text, caption). Tests put answers in their place; an
// empty function restores the real dialogs.
using FileQuestion = std::function<std::string(wxWindow*, bool save)>;
void SetFileQuestionForTesting(FileQuestion ask);
using YesNoQuestion = std::function<bool(wxWindow*, const std::string&, const std::string&)>;
void SetYesNoQuestionForTesting(YesNoQuestion ask);

}  // namespace podcasts
