// The station dialog: Add Radio Station (checks the fields and adds the station itself) and Edit
// Station (hands its fields back to the radio dialog).
#include <wx/wx.h>

#include <algorithm>

#include "accessibility.h"
#include "dialog_buttons.h"
#include "favorites_table.h"
#include "radio_dialogs.h"
#include "shell.h"
#include "tr.h"
#include "translate_ui.h"

namespace radio {

namespace {

// The longest texts each field takes, in characters.
constexpr int kAddNameChars = 255;
constexpr int kAddUrlChars = 511;
constexpr int kEditNameChars = 511;
constexpr int kEditUrlChars = 4095;

constexpr const char* kExampleUrl = "http://example.com:8000/stream";

// Limits what can be typed into `field` to `chars` characters, or to the length of what it
// already holds when that is longer: a long stream address (a token in its query) or a long
// imported name is never cut, so OK never stores less than was there.
void LimitLength(wxTextCtrl* field, int chars) {
  field->SetMaxLength(std::max<unsigned long>(chars, field->GetValue().length()));
}

class StationBox : public wxDialog {
 public:
  StationBox(wxWindow* parent, bool editing, const std::string& name, const std::string& url)
      : wxDialog(parent, kStationDialogId, "Add Radio Station"), editing_(editing) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Each caption is made right before its field: LinkLabels makes it the field's name.
    sizer->Add(new wxStaticText(this, wxID_ANY, "Station &name:"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    name_ = new wxTextCtrl(this, kStationNameId, wxString::FromUTF8(name), wxDefaultPosition,
                           wxSize(340, -1));
    LimitLength(name_, editing ? kEditNameChars : kAddNameChars);
    sizer->Add(name_, 0, wxALL | wxEXPAND, 10);
    sizer->Add(new wxStaticText(this, wxID_ANY, "Stream &URL:"), 0, wxLEFT | wxRIGHT, 10);
    url_ = new wxTextCtrl(this, kStationUrlId, wxString::FromUTF8(url));
    LimitLength(url_, editing ? kEditUrlChars : kAddUrlChars);
    sizer->Add(url_, 0, wxALL | wxEXPAND, 10);
    sizer->Add(
        new wxStaticText(this, wxID_ANY, wxString::FromUTF8(Tr("(e.g., ") + kExampleUrl + ")")), 0,
        wxLEFT | wxRIGHT, 10);
    sizer->Add(ui::MakeOkCancelButtons(this), 0, wxALL | wxALIGN_RIGHT, 10);

    ui::TranslateDialog(this);
    if (editing) SetTitle(wxString::FromUTF8(Tr("Edit Station")));
    ui::LinkLabels(this);
    SetSizerAndFit(sizer);

    name_->SetFocus();
    name_->SelectAll();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Accept(); }, wxID_OK);
  }

  std::string Name() const { return name_->GetValue().utf8_string(); }
  std::string Url() const { return url_->GetValue().utf8_string(); }

 private:
  void Warn(const char* text, wxTextCtrl* field) {
    if (shell::MainWindow* w = shell::Main())
      w->ShowMessage(Tr(text), Tr("Add Station"), shell::Icon::Warning);
    field->SetFocus();
  }

  void Accept() {
    if (!editing_) {
      // The fields are taken as typed: a name of spaces is a name.
      if (name_->IsEmpty()) return Warn("Please enter a station name.", name_);
      if (url_->IsEmpty()) return Warn("Please enter a stream URL.", url_);
      if (AddRadioFavorite(Name(), Url()) < 0) {
        if (shell::MainWindow* w = shell::Main()) {
          w->ShowMessage(Tr("Failed to add station."), Tr("Add Station"), shell::Icon::Error);
        }
        return;  // the dialog stays, with what was typed
      }
    }
    ui::FinishDialog(this, wxID_OK);
  }

  bool editing_;
  wxTextCtrl* name_ = nullptr;
  wxTextCtrl* url_ = nullptr;
};

}  // namespace

wxDialog* MakeStationDialog(wxWindow* parent, bool editing, const std::string& name,
                            const std::string& url) {
  return new StationBox(parent, editing, name, url);
}

std::string StationDialogName(wxDialog* dialog) { return static_cast<StationBox*>(dialog)->Name(); }
std::string StationDialogUrl(wxDialog* dialog) { return static_cast<StationBox*>(dialog)->Url(); }

bool AddStationDialog(wxWindow* parent, const std::string& url) {
  wxDialog* dialog = MakeStationDialog(parent, false, "", url);
  const bool added = dialog->ShowModal() == wxID_OK;
  dialog->Destroy();
  return added;
}

}  // namespace radio
