// Ctrl+5 .. Ctrl+0: reverb (cycling its variants), echo, EQ, compressor, stereo width and
// centre cancel; Ctrl+Shift+M: mono. Convolution and 3D audio have no row yet: their keys say
// they are not built.
#include "effect_commands.h"

#include "commands.h"
#include "dsp_chain.h"

namespace effects {

namespace {

void Toggle(const ui::CommandContext& c) { ToggleDspEffect(c.id - cmd::kDspEffectFirst); }
void Mono(const ui::CommandContext&) { ToggleMono(); }

}  // namespace

ui::CommandRows EffectCommands() {
  return {
      {cmd::kDspEffectFirst, cmd::kDspEffectLast, Toggle, ui::kWhileBusy},
      {cmd::kMono, cmd::kMono, Mono, ui::kWhileBusy},
  };
}

}  // namespace effects
