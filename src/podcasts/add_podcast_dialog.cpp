// The Add Podcast dialog: a feed's address, and a user name and password for a feed behind
// basic authentication. It only checks that an address was given; the Podcasts dialog fetches it.
#include <wx/wx.h>

#include <string>

#include "accessibility.h"
#include "dialog_buttons.h"
#include "podcasts_dialogs.h"
#include "shell.h"
#include "tr.h"
#include "translate_ui.h"

namespace podcasts {

namespace {

// The longest texts each field takes, in characters.
constexpr int kUrlChars = 511;
constexpr int kCredentialChars = 127;

constexpr const char* kExampleUrl = "https://example.com/feed.xml";

// " \t" trimmed from both ends.
std::string TrimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
}

class AddPodcastBox : public wxDialog {
 public:
  explicit AddPodcastBox(wxWindow* parent) : wxDialog(parent, kAddPodcastDialogId, "Add Podcast") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Each caption is made right before its field: LinkLabels makes it the field's name.
    sizer->Add(new wxStaticText(this, wxID_ANY, "Feed &URL:"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    url_ = new wxTextCtrl(this, kFeedUrlId, wxEmptyString, wxDefaultPosition, wxSize(360, -1));
    url_->SetMaxLength(kUrlChars);
    sizer->Add(url_, 0, wxALL | wxEXPAND, 10);
    sizer->Add(
        new wxStaticText(this, wxID_ANY,
                         wxString::FromUTF8(Tr("(RSS feed URL, e.g., ") + kExampleUrl + ")")),
        0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    sizer->Add(new wxStaticText(this, wxID_ANY, "&Username:"), 0, wxLEFT | wxRIGHT, 10);
    user_ = new wxTextCtrl(this, kUserNameId);
    user_->SetMaxLength(kCredentialChars);
    sizer->Add(user_, 0, wxALL | wxEXPAND, 10);
    sizer->Add(new wxStaticText(this, wxID_ANY, "&Password:"), 0, wxLEFT | wxRIGHT, 10);
    password_ = new wxTextCtrl(this, kPasswordId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_PASSWORD);
    password_->SetMaxLength(kCredentialChars);
    sizer->Add(password_, 0, wxALL | wxEXPAND, 10);
    sizer->Add(
        new wxStaticText(this, wxID_ANY, "(Leave blank if feed doesn't require authentication)"), 0,
        wxLEFT | wxRIGHT, 10);
    sizer->Add(ui::MakeOkCancelButtons(this), 0, wxALL | wxALIGN_RIGHT, 10);

    ui::TranslateDialog(this);
    ui::LinkLabels(this);
    SetSizerAndFit(sizer);
    url_->SetFocus();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Accept(); }, wxID_OK);
  }

  FeedAddress Address() const {
    return {TrimBlanks(url_->GetValue().utf8_string()), user_->GetValue().utf8_string(),
            password_->GetValue().utf8_string()};
  }

 private:
  void Accept() {
    if (Address().url.empty()) {
      if (shell::MainWindow* w = shell::Main())
        w->ShowMessage(Tr("Please enter a feed URL."), Tr("Add Podcast"), shell::Icon::Warning);
      url_->SetFocus();
      return;  // the dialog stays
    }
    ui::FinishDialog(this, wxID_OK);
  }

  wxTextCtrl* url_ = nullptr;
  wxTextCtrl* user_ = nullptr;
  wxTextCtrl* password_ = nullptr;
};

}  // namespace

wxDialog* MakeAddPodcastDialog(wxWindow* parent) { return new AddPodcastBox(parent); }

FeedAddress AddPodcastDialogAddress(wxDialog* dialog) {
  return static_cast<AddPodcastBox*>(dialog)->Address();
}

bool AddPodcastDialog(wxWindow* parent, FeedAddress* address) {
  wxDialog* dialog = MakeAddPodcastDialog(parent);
  const bool ok = dialog->ShowModal() == wxID_OK;
  if (ok) *address = AddPodcastDialogAddress(dialog);
  dialog->Destroy();
  return ok;
}

}  // namespace podcasts
