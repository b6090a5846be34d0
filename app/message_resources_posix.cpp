/*
 * Outside Windows, returns the message blobs compiled into the program.
 */
#include "app/message_resources.h"

namespace App {

const Config::ResourceModule& ProgramMessageResources() { return Config::ProgramResourceModule(); }

}  // namespace App
