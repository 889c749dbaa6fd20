// The caret of a list box. On GTK a list box is a tree view whose cursor row is the caret; wx has
// no call for it, so the three GTK functions are looked up in the running toolkit (it is always
// loaded under wxGTK, and this avoids building against GTK's headers).
#include "list_caret.h"

#include <dlfcn.h>

#include <string>

#include <wx/listbox.h>

namespace ui {

namespace {

#ifdef __WXGTK__
struct GtkApi {
  void (*get_cursor)(void* view, void** path, void** column) = nullptr;
  void (*set_cursor)(void* view, void* path, void* column, int start_editing) = nullptr;
  int* (*path_indices)(void* path) = nullptr;
  void* (*path_from_string)(const char* text) = nullptr;
  void (*path_free)(void* path) = nullptr;

  GtkApi() {
    get_cursor = reinterpret_cast<decltype(get_cursor)>(dlsym(RTLD_DEFAULT, "gtk_tree_view_get_cursor"));
    set_cursor = reinterpret_cast<decltype(set_cursor)>(dlsym(RTLD_DEFAULT, "gtk_tree_view_set_cursor"));
    path_indices = reinterpret_cast<decltype(path_indices)>(dlsym(RTLD_DEFAULT, "gtk_tree_path_get_indices"));
    path_from_string =
        reinterpret_cast<decltype(path_from_string)>(dlsym(RTLD_DEFAULT, "gtk_tree_path_new_from_string"));
    path_free = reinterpret_cast<decltype(path_free)>(dlsym(RTLD_DEFAULT, "gtk_tree_path_free"));
  }
  bool ok() const { return get_cursor && set_cursor && path_indices && path_from_string && path_free; }
};

const GtkApi& Gtk() {
  static const GtkApi api;
  return api;
}
#endif

bool ValidLine(wxListBox* list, int line) {
  return list && line >= 0 && line < static_cast<int>(list->GetCount());
}

}  // namespace

int ListCaret(wxListBox* list) {
  if (!list || list->IsEmpty()) return -1;
#ifdef __WXGTK__
  if (Gtk().ok() && list->m_treeview) {
    void* path = nullptr;
    Gtk().get_cursor(list->m_treeview, &path, nullptr);
    int line = -1;
    if (path) {
      if (int* indices = Gtk().path_indices(path)) line = indices[0];
      Gtk().path_free(path);
    }
    if (ValidLine(list, line)) return line;
  }
#endif
  // Without a cursor row: the first selected line.
  wxArrayInt selected;
  list->GetSelections(selected);
  return selected.empty() ? -1 : selected[0];
}

void SetListCaret(wxListBox* list, int line) {
  if (!ValidLine(list, line)) return;
  list->SetSelection(wxNOT_FOUND);
#ifdef __WXGTK__
  if (Gtk().ok() && list->m_treeview) {
    if (void* path = Gtk().path_from_string(std::to_string(line).c_str())) {
      Gtk().set_cursor(list->m_treeview, path, nullptr, 0);
      Gtk().path_free(path);
    }
  }
#endif
  list->SetSelection(wxNOT_FOUND);
  list->SetSelection(line);
  list->EnsureVisible(line);
}

}  // namespace ui
