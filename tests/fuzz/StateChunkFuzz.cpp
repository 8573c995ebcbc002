// Host chunk bytes: as the data of a well-formed record, as a whole record, and as a parameter
// block read at a position. A refused input changes nothing; an accepted one leaves every value
// finite and in range, and the state it leaves saves back to itself byte for byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzHost host;
    BriskoOvellePlus& plug = *host.plug;
    host.Reset();

    // The input as the data of a record the host restores.
    std::vector<uint8_t> before = host.Saved();
    int32_t changes = 0, after = 0;
    plug.ChangeCount(&changes);
    const std::vector<uint8_t> record = host.Record(data, size);
    const AAX_Result applied = plug.ApplyStateChunk(host.ChunkId(), record.data(), uint32_t(record.size()));
    plug.ChangeCount(&after);
    if (applied != AAX_SUCCESS)
    {
        FUZZ_CHECK(host.Saved() == before);
        FUZZ_CHECK(after == changes);
    }
    else
    {
        FUZZ_CHECK(after == changes + 1);
        host.CheckValuesInRange();
        const std::vector<uint8_t> first = host.Saved();
        const std::vector<uint8_t> again = host.Record(first.data(), first.size());
        FUZZ_CHECK(plug.ApplyStateChunk(host.ChunkId(), again.data(), uint32_t(again.size())) == AAX_SUCCESS);
        FUZZ_CHECK(host.Saved() == first);
        bool equal = false;
        FUZZ_CHECK(plug.CompareStateChunk(again.data(), uint32_t(again.size()), &equal) == AAX_SUCCESS && equal);
    }

    // The input as a whole record, header included: its size field is the host's word only.
    before = host.Saved();
    if (plug.ApplyStateChunk(host.ChunkId(), data, uint32_t(size)) == AAX_SUCCESS)
        host.CheckValuesInRange();
    else
        FUZZ_CHECK(host.Saved() == before);
    bool equal = false;
    plug.CompareStateChunk(data, uint32_t(size), &equal);

    // The input as a block read from a position its first byte chooses.
    ByteChunk chunk;
    chunk.PutBytes(data, int(size));
    const int start = size ? data[0] % 8 : 0;
    before = host.Saved();
    const int pos = plug.ReadStateChunk(&chunk, start);
    if (pos < 0)
    {
        FUZZ_CHECK(host.Saved() == before);
    }
    else
    {
        FUZZ_CHECK(pos >= start + 4 && pos <= chunk.Size());
        host.CheckValuesInRange();
    }
    return 0;
}
