// The rows of the settings file: one per key (section, name, the field it fills, how a value read
// is brought into range, how it is written), gathered in groups by the subsystem that owns the
// fields. Each subsystem binds its own table to its own record; settings_file.h reads and writes
// every group in the one file.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace profile {
class Profile;
}

namespace settingsfile {

// How a value read from the file is brought into range. Reading never fails: a missing key
// reads as the field's default, text that is not a number as 0.
enum class Rule {
  None,
  Clamp,           // limited to min..max
  ZeroOutside,     // integers: outside min..max reads as 0
  Percent,         // reals kept as an integer percent: value / 100 limited to min..max; written
                   // as value x 100 rounded
  ClampOrDefault,  // reals: limited to min..max, and an empty value reads as a missing one
  NotRead,         // written only; the group finds the value again after every read
};

// Which of the two reads at start-up takes the row: LoadSettings before the main window exists,
// LoadEffectSettings while it is made (settings_file.h).
enum class ReadBy { LoadSettings, LoadEffectSettings };

// A field of a group's record. A list is a run of numbered keys, name + "0", name + "1", ...,
// and owns its section: writing it clears the section first.
using Field = std::variant<bool*, int*, float*, std::string*, std::vector<std::string>*>;

// One key, bound to its live field and to the same field of a record left at its defaults.
struct Row {
  const char* section;
  const char* name;
  Field field;
  Field fallback;  // what a missing key reads as; the same alternative as `field`
  Rule rule = Rule::None;
  double min = 0;
  double max = 0;  // lists: the most entries
  int limit = 0;   // text and list entries: the longest value kept, in characters;
                   // reals (not Percent): the decimals written
  ReadBy read_by = ReadBy::LoadSettings;
};

// The keys one subsystem keeps in the settings file.
struct Group {
  const char* name = "";  // for the reader: "playback", "effects", ...
  std::vector<Row> rows;  // the group's own order
  // After each read pass, with the pass: normalises across the group's keys (a bound that
  // depends on another key, a choice checked against a set of switches) and finds the values
  // of NotRead rows. Null when there is nothing to do.
  void (*after_read)(ReadBy pass) = nullptr;
  // Before every write: brings values derived from others in step. Null when there is none.
  void (*before_write)() = nullptr;
};
using Groups = std::vector<Group>;

// Where keys go in a file that does not have them yet (a key the file has is replaced where it
// stands). Sections named in `sections` come first, in that order, any others after them in the
// order of the groups. In a section named in `keys`, the keys listed come first, in that order,
// the others after them in the order of the groups. Names match exactly.
struct WriteOrder {
  std::vector<const char*> sections;
  std::vector<std::pair<const char*, std::vector<const char*>>> keys;
};

// ---- Binding a group's table to its record ----

// One row of a group's table, over the group's record type.
template <class Record>
struct Key {
  using BoolRef = bool& (*)(Record&);   // an element of an array of switches
  using RealRef = float& (*)(Record&);  // an element of an array of values
  using FieldOf =
      std::variant<bool Record::*, int Record::*, float Record::*, std::string Record::*,
                   std::vector<std::string> Record::*, BoolRef, RealRef>;
  const char* section;
  const char* name;
  FieldOf field;
  Rule rule = Rule::None;
  double min = 0;
  double max = 0;
  int limit = 0;
  ReadBy read_by = ReadBy::LoadSettings;
};

// The rows of `keys` bound to the record `live`; a missing key reads as the field of a
// default-made Record. `live` must outlive the rows (the groups' records are process-wide).
template <class Record>
std::vector<Row> BindRows(Record& live, std::span<const Key<Record>> keys) {
  static Record defaults{};  // never changed: only read through the fallbacks
  const auto at = [](const typename Key<Record>::FieldOf& f, Record& r) {
    return std::visit(
        [&r](auto field) -> Field {
          if constexpr (std::is_member_object_pointer_v<decltype(field)>)
            return &(r.*field);
          else
            return &field(r);
        },
        f);
  };
  std::vector<Row> rows;
  rows.reserve(keys.size());
  for (const Key<Record>& k : keys) {
    rows.push_back({k.section, k.name, at(k.field, live), at(k.field, defaults), k.rule, k.min,
                    k.max, k.limit, k.read_by});
  }
  return rows;
}

// ---- The machinery (settings_rows.cpp) ----

// Reads one row from `p` into its field, normalised by its rule.
void ReadRow(const profile::Profile& p, const Row& row);
// Writes one row's field into `p` in its written form.
void WriteRow(profile::Profile& p, const Row& row);

// A web service's address as a settings value: `address` without trailing "/" when it is an
// http:// or https:// address with something after the scheme (any letter case); else `fallback`.
std::string ServiceAddressOr(std::string address, const char* fallback);

}  // namespace settingsfile
