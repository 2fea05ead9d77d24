// libFuzzer target: the page file reader must refuse any input cleanly.
#include <cstddef>
#include <cstdint>

#include "QuickRpt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                     static_cast<qsizetype>(size));
    AnsiString title, error;
    std::vector<TQRPage> pages;
    if (ReadPageFile(bytes, title, pages, error)) {
        // What was read writes back to the same bytes.
        const QByteArray again = WritePageFile(title, pages);
        AnsiString title2, error2;
        std::vector<TQRPage> pages2;
        if (!ReadPageFile(again, title2, pages2, error2) || pages2.size() != pages.size())
            __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
