#pragma once

// The engine package's public names in one include.

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/client/login.hpp"
#include "fotowellpro/client/rate_controller.hpp"
#include "fotowellpro/client/session_store.hpp"
#include "fotowellpro/engine/config_dir.hpp"
#include "fotowellpro/engine/engine_wrappers.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/pattern_parser.hpp"
#include "fotowellpro/engine/session_files.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/iterators/frozen_node_iterator.hpp"
#include "fotowellpro/iterators/node_iterator.hpp"
#include "fotowellpro/iterators/resumable_iteration.hpp"
#include "fotowellpro/iterators/section_iterator.hpp"
#include "fotowellpro/structures/story.hpp"
#include "fotowellpro/structures/story_item.hpp"
#include "fotowellpro/structures/structure_files.hpp"
#include "fotowellpro/version.hpp"

namespace fotowellpro {

// The package's version text; structure files carry it.
inline constexpr const char* VERSION = ENGINE_VERSION;

}  // namespace fotowellpro
