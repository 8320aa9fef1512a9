#include "menu/call_parameters.h"

namespace menu {
namespace {

CallParameters g_params;  // owned by the call set-up

}  // namespace

const CallParameters& CallParams() { return g_params; }
CallParameters& MutableCallParamsForSetUp() { return g_params; }

}  // namespace menu
