#pragma once
// The module's entry points, the only symbols it exports. A host finds them by name (dlsym) and
// reaches everything else through the interfaces they hand out.
#include "platform/aax/AAX.h"

#include <cstdint>

class AAX_IHost;
class AAX_ICollection;

// The version of this host interface, as ACFGetSDKVersion reports it: major in the top 32 bits.
constexpr uint64_t AAX_kSDKVersion = uint64_t(1) << 32;

// A module whose objects are still alive answers ACFCanUnloadNow with this.
constexpr AAX_Result AAX_RESULT_MODULE_IN_USE = -20010;

#define AAX_ENTRY_POINT extern "C" __attribute__((visibility("default")))

// Keeps the host for the life of the module; ACFShutdown forgets it.
AAX_ENTRY_POINT AAX_Result ACFStartup(AAX_IHost* host);
AAX_ENTRY_POINT AAX_Result ACFShutdown(AAX_IHost* host);
// Describes the module's effects into a collection the host supplies. On success *definition
// is that collection, now holding the plug-in's definition; on failure it is null and the
// description's error code is returned.
AAX_ENTRY_POINT AAX_Result ACFRegisterPlugin(AAX_IHost* host, AAX_ICollection** definition);
// Everything is registered through the plug-in definition: no separate components or class
// factories, so these answer AAX_ERROR_UNIMPLEMENTED with a null result.
AAX_ENTRY_POINT AAX_Result ACFRegisterComponent(AAX_IHost* host, uint32_t index, void** component);
AAX_ENTRY_POINT AAX_Result ACFGetClassFactory(AAX_IHost* host, const char* classId, void** factory);
// AAX_SUCCESS when no object the module created is alive.
AAX_ENTRY_POINT AAX_Result ACFCanUnloadNow(AAX_IHost* host);
AAX_ENTRY_POINT AAX_Result ACFGetSDKVersion(uint64_t* version);

// The same, as a host that loads the module by name sees them.
using ACFStartupProc = AAX_Result (*)(AAX_IHost*);
using ACFShutdownProc = AAX_Result (*)(AAX_IHost*);
using ACFRegisterPluginProc = AAX_Result (*)(AAX_IHost*, AAX_ICollection**);
using ACFRegisterComponentProc = AAX_Result (*)(AAX_IHost*, uint32_t, void**);
using ACFGetClassFactoryProc = AAX_Result (*)(AAX_IHost*, const char*, void**);
using ACFCanUnloadNowProc = AAX_Result (*)(AAX_IHost*);
using ACFGetSDKVersionProc = AAX_Result (*)(uint64_t*);
