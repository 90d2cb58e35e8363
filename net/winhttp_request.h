// One complete HTTP exchange through the WinHTTP-style operations of platform/winhttp.
#pragma once

#include "base/text.h"
#include "net/winhttp_args.h"

// The response body as text (decoded from the charset its HTML declares), or the empty Text
// when a step fails; `status_text` then holds the step's numbered message. Output arguments are
// written only on the paths that produce them and otherwise keep the caller's values. After a
// failed body read the call goes on with the bytes read so far.
//
// Pending events are dispatched (platform::process_events) during the call, so handlers may run
// nested in it: net/winhttp_steps.h lists where, with the steps and their status texts.
Text winhttp_request(const Text& url, const WinHttpArgs& args = {});
