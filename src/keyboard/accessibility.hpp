// Whether the program may watch the session's input: the question the
// set-up and the permission commands ask before the keyboard listener
// starts.
//
// On X11 nothing is granted or refused per program: the hook works when the
// display is reachable and its server has the RECORD extension. The answer
// says whether that holds now, so that the front end can explain a listener
// that cannot work instead of showing one that never fires. Nothing is
// requested from the system.
//
// Thread-safety: as the hook's check_access.
#pragma once

#include "platform/input_hook.hpp"

namespace mq::keyboard {

bool is_trusted(platform::InputHook& hook);

}  // namespace mq::keyboard
