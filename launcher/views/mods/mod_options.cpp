// The widgets of mod options: a checkbox for a boolean, a combo for a
// choice, a numeric field with step buttons for an integer and a text field
// for free text. Values travel as text both ways: the widget shows the
// provider's stored value and hands it a new value text, which the provider
// checks and stores; a refused value leaves its sentence and the stored
// value shows again.
//
// Labels sit at the left of the row and the controls at a fixed column, so
// the options of a feature line up.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/jobs/mod_edits.h"
#include "launcher/model/launcher_model.h"
#include "launcher/views/mods/mod_views.h"
#include "launcher/views/common/widgets.h"

namespace {

constexpr float kControlX = 260.0f;
constexpr float kControlWidth = 230.0f;
constexpr float kTooltipWrap = 420.0f;
constexpr size_t kValueSize = 128;

// An integer field's edit: the value being edited and the value text it was
// seeded from (a changed stored value seeds it again).
struct IntegerEdit {
  int64_t value = 0;
  std::string seeded_from;
  bool seeded = false;
};
std::unordered_map<ImGuiID, IntegerEdit> g_integers;

// One text option is edited at a time: its buffer and its field's id.
char g_text_buffer[kValueSize];
ImGuiID g_text_edited = 0;

template <size_t N>
void copy_field(char (&out)[N], const char* text) {
  std::snprintf(out, N, "%s", text ? text : "");
}

// A field's id, as its widget will have it. (GetID would also mark an
// active field alive before the field itself is drawn, and the integer
// field's own group then no longer finds it active.)
ImGuiID field_id(const char* label) { return ImGui::GetCurrentWindow()->GetIDNoKeepAlive(label); }

void label_then_control(const char* label) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::SameLine(kControlX);
  ImGui::SetNextItemWidth(kControlWidth);
}

// Where the choices of an option come from: a feature's, or a package's own.
struct OptionSource {
  LauncherModel* model;
  const char* package_id;
  const char* feature_id;  // null: a package-level option
};

bool read_choice(const OptionSource& s, const ModOptionInfo* o, int i, ModChoiceInfo* out) {
  const ModLauncherProvider* p = s.model->mods;
  *out = ModChoiceInfo{};
  int filled = 0;
  if (s.feature_id && p->provider_feature_choice_get)
    filled = p->provider_feature_choice_get(p->context, s.package_id, s.feature_id, o->id, i, out);
  else if (!s.feature_id && p->provider_choice_get)
    filled = p->provider_choice_get(p->context, s.package_id, o->id, i, out);
  out->value[sizeof out->value - 1] = out->label[sizeof out->label - 1] = '\0';
  return filled != 0;
}

bool choice_combo(const OptionSource& s, const ModOptionInfo* o, char* out, size_t size) {
  std::string preview = o->value;
  for (int i = 0; i < o->choice_count; ++i) {
    ModChoiceInfo c;
    if (read_choice(s, o, i, &c) && !std::strcmp(c.value, o->value)) {
      preview = c.label[0] ? c.label : c.value;
      break;
    }
  }
  label_then_control(o->label);
  bool changed = false;
  if (ImGui::BeginCombo("##choice", preview.c_str())) {
    for (int i = 0; i < o->choice_count; ++i) {
      ModChoiceInfo c;
      if (!read_choice(s, o, i, &c)) continue;
      const bool selected = !std::strcmp(c.value, o->value);
      ImGui::PushID(i);
      if (hux_view_mod_selectable("##c", c.label[0] ? c.label : c.value, selected, 0)) {
        std::snprintf(out, size, "%s", c.value);
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

// The widget of any option type; a changed value goes to the provider.
void draw_option(const OptionSource& s, const ModOptionInfo* in, bool honour_lock) {
  if (!s.model || !s.model->mods || !in) return;
  ModOptionInfo o = *in;
  o.id[sizeof o.id - 1] = o.label[sizeof o.label - 1] = o.value[sizeof o.value - 1] = '\0';
  o.description[sizeof o.description - 1] = '\0';
  const bool locked = honour_lock && o.locked;
  ImGui::PushID(o.id);
  char value[kValueSize];
  copy_field(value, o.value);
  bool changed = false;
  ImGui::BeginDisabled(locked);
  ImGui::BeginGroup();
  switch (o.type) {
    case 0: {
      bool on = !std::strcmp(o.value, "true");
      if (ImGui::Checkbox("##bool", &on)) {
        copy_field(value, on ? "true" : "false");
        changed = true;
      }
      ImGui::SameLine();
      ImGui::TextUnformatted(o.label);
      break;
    }
    case 1:
      changed = choice_combo(s, &o, value, sizeof value);
      break;
    case 3:
      changed = hux_view_option_text(&o, value, sizeof value);
      break;
    default:
      changed = hux_view_option_integer(&o, value, sizeof value);
  }
  ImGui::EndGroup();
  if (o.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(kTooltipWrap);
    ImGui::TextUnformatted(o.description);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  ImGui::EndDisabled();
  if (changed && !locked) hux_mods_set_option(s.model, s.package_id, s.feature_id, o.id, value);
  ImGui::PopID();
}

}  // namespace

bool hux_view_option_integer(const ModOptionInfo* o, char* out, size_t size) {
  if (!o) return false;
  label_then_control(o->label);
  const int64_t parsed = hux_mods_option_parse(o->value, o->min);
  IntegerEdit& edit = g_integers[field_id("##integer")];
  if (!edit.seeded || edit.seeded_from != o->value) {
    edit.value = std::max(o->min, std::min(parsed, o->max));
    edit.seeded_from = o->value;
    edit.seeded = true;
  }
  const int64_t step = o->step < 1 ? 1 : o->step;
  const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &edit.value, &step, nullptr);
  const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
  if (!commit) return false;
  edit.value = hux_mods_option_snap(edit.value, o->min, o->max, o->step);
  std::snprintf(out, size, "%lld", static_cast<long long>(edit.value));
  edit.seeded_from = out;
  return true;
}

bool hux_view_option_text(const ModOptionInfo* o, char* out, size_t size) {
  if (!o) return false;
  label_then_control(o->label);
  const ImGuiID id = field_id("##text");
  // The field being edited keeps the player's text; any other shows the
  // stored value.
  char shown[kValueSize];
  char* buffer = id == g_text_edited ? g_text_buffer : shown;
  if (buffer == shown) copy_field(shown, o->value);
  ImGui::InputText("##text", buffer, kValueSize);
  if (ImGui::IsItemActivated()) {
    if (buffer == shown) std::memcpy(g_text_buffer, shown, sizeof shown);
    g_text_edited = id;
  }
  bool sent = false;
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    std::snprintf(out, size, "%s", buffer);
    sent = true;
  }
  if (ImGui::IsItemDeactivated() && g_text_edited == id) g_text_edited = 0;
  return sent;
}

void hux_view_option_choice(LauncherModel* m, const ModFeatureInfo* f, const ModOptionInfo* o) {
  if (!f) return;
  draw_option({m, f->package_id, f->feature_id}, o, true);
}

void hux_view_package_option(LauncherModel* m, const char* package_id, const ModOptionInfo* o) {
  if (!package_id) return;
  draw_option({m, package_id, nullptr}, o, false);
}
