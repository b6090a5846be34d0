#pragma once

#include "config/message_table.h"

namespace App {

// Where the updater finds its message tables: on Windows the "BINARY"
// resources of its own module, elsewhere the blobs compiled into it.
const Config::ResourceModule& ProgramMessageResources();

}  // namespace App
