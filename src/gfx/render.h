// The sprite renderers: each clips its sprite against the clip rectangle and
// the stage, picks one pixel blitter (gfx/render_blit.h) by the stage depth,
// the source depth, the draw mode, the key and threshold bits, the alpha and
// the blend mode, and runs it. Called by SprtDrawList only, with the stage
// locked. A stage other than 8 or 24 bits draws nothing.
#pragma once
#include "gfx/sprite.h"

namespace gfx {

void SprtDrawBox(Stage* stage, SprtRect* clip, SprtNode* node);        // type 1
void SprtDrawBitmap(Stage* stage, SprtRect* clip, SprtNode* node);     // types 2, 3, 4
void SprtDrawMasked(Stage* stage, SprtRect* clip, SprtNode* node);     // type 5
void SprtDrawColorMap(Stage* stage, SprtRect* clip, SprtNode* node);   // type 6, 24-bit stages
void SprtDrawMaskColor(Stage* stage, SprtRect* clip, SprtNode* node);  // type 7, 24-bit stages
// Type 8; widens the clip to the whole stage, so that what follows in the list
// and the presentation cover everything the transform moved.
void SprtDrawTransform(Stage* stage, SprtRect* clip, SprtNode* node);

}  // namespace gfx
