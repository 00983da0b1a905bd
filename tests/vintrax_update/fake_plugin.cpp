// Libraries with all seven exports that misbehave in ways the tool must not
// pass off as success. Built once per behaviour:
//   VINTRAX_FAKE_DECLINES_HOST  declines every host version: the tool must stop
//                               before running anything;
//   otherwise                   accepts the host but its command changes nothing,
//                               as a library that stops early (out of memory,
//                               say) leaves clones that have a source.
#include "plugin/plugin_abi.h"

VINTRAX_PLUGIN_EXPORT void VINTRAX_CALL MQGetPlugInID(std::uint32_t* first, std::uint32_t* second) {
    *first = 1;
    *second = 2;
}
VINTRAX_PLUGIN_EXPORT const char* VINTRAX_CALL MQGetPlugInName() { return "misbehaves"; }
VINTRAX_PLUGIN_EXPORT int VINTRAX_CALL MQGetPlugInType() { return kPluginTypeCommand; }
VINTRAX_PLUGIN_EXPORT const char* VINTRAX_CALL MQEnumString(int index) {
    return index == 0 ? "Update Clones" : nullptr;
}
VINTRAX_PLUGIN_EXPORT std::uint32_t VINTRAX_CALL MQCheckVersion(std::uint32_t) {
#if defined(VINTRAX_FAKE_DECLINES_HOST)
    return 0;
#else
    return kPluginVersionAnswer;
#endif
}
VINTRAX_PLUGIN_EXPORT int VINTRAX_CALL MQInit(const char*) { return 1; }
VINTRAX_PLUGIN_EXPORT int VINTRAX_CALL MQModifyObject(int, DocumentHandle) { return 0; }
