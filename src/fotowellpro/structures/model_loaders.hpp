#pragma once

namespace fotowellpro {

// Registers the structure-file loaders of posts, story items, profiles and hashtags (and
// of bare {"shortcode": ...} documents). Idempotent; linking posts in runs it
// at start-up already.
void register_model_structure_loaders();

}  // namespace fotowellpro
