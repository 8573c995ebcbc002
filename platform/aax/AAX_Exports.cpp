/*
 * Entry points the host calls on the module. ACFStartup keeps the host in an atomic pointer, and
 * ACFShutdown clears it only for that same host. ACFRegisterPlugin asks the host for a new
 * collection and fills it through GetEffectDescriptions. ACFCanUnloadNow answers from the
 * live-object count of module tokens.
 */
#include "platform/aax/AAX_Exports.h"

#include "platform/aax/AAX_Description.h"
#include "platform/aax/AAX_ModuleObjects.h"

#include <atomic>

namespace
{

// The host handed to ACFStartup, kept until ACFShutdown.
std::atomic<AAX_IHost*> gHost{nullptr};

} // namespace

AAX_Result ACFStartup(AAX_IHost* host)
{
    if (!host)
        return AAX_ERROR_NULL_OBJECT;
    // A second startup overwrites the stored host without any check, so only the last host can
    // shut the module down.
    gHost.store(host);
    return AAX_SUCCESS;
}

AAX_Result ACFShutdown(AAX_IHost* host)
{
    // A local copy, because compare_exchange_strong overwrites `expected` with the stored host
    // when they differ.
    AAX_IHost* expected = host;
    // Only the host that started the module can shut it down.
    return gHost.compare_exchange_strong(expected, nullptr) ? AAX_SUCCESS : AAX_ERROR_INVALID_ARGUMENT;
}

AAX_Result ACFRegisterPlugin(AAX_IHost* host, AAX_ICollection** definition)
{
    if (!definition)
        return AAX_ERROR_NULL_OBJECT;
    *definition = nullptr;
    // *definition is already cleared at this point, so every early return below leaves the host
    // with null.
    if (!host)
        return AAX_ERROR_NULL_OBJECT;
    AAX_ICollection* collection = host->NewCollection();
    if (!collection)
        return AAX_ERROR_NULL_OBJECT;
    const AAX_Result result = GetEffectDescriptions(collection);
    // A failing description keeps *definition null and returns that description's error code; the
    // collection is not handed back.
    if (result == AAX_SUCCESS)
        *definition = collection;
    return result;
}

AAX_Result ACFRegisterComponent(AAX_IHost*, uint32_t, void** component)
{
    if (component)
        *component = nullptr;
    return AAX_ERROR_UNIMPLEMENTED;
}

AAX_Result ACFGetClassFactory(AAX_IHost*, const char*, void** factory)
{
    if (factory)
        *factory = nullptr;
    return AAX_ERROR_UNIMPLEMENTED;
}

AAX_Result ACFCanUnloadNow(AAX_IHost*)
{
    return AAX_LiveObjectCount() == 0 ? AAX_SUCCESS : AAX_RESULT_MODULE_IN_USE;
}

AAX_Result ACFGetSDKVersion(uint64_t* version)
{
    if (!version)
        return AAX_ERROR_NULL_OBJECT;
    *version = AAX_kSDKVersion;
    return AAX_SUCCESS;
}
