// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/ElfExports.h"

#include <QFile>

#include <cstring>
#include <elf.h>

namespace {

// A bounds-checked view of the mapped file: every read names its range.
class TImage {
public:
    // A negative size would turn into a huge unsigned one here, so the caller passes the size of a
    // file it has already opened and mapped.
    TImage(const uchar *AData, qint64 ASize) : FData(AData), FSize(static_cast<quint64>(ASize)) {}

    // Written as a subtraction because AOffset + ALength could wrap around; the first test keeps
    // the subtraction from going below zero. With FSize 100, offset 90 and length 20, 20 <= 10
    // fails and the range is refused.
    bool Has(quint64 AOffset, quint64 ALength) const { return AOffset <= FSize && ALength <= FSize - AOffset; }
    template <class T> bool Read(quint64 AOffset, T &AValue) const
    {
        if (!Has(AOffset, sizeof(T))) {
            return false;
        }
        // Copied rather than cast, since an offset taken from the file need not be aligned for T.
        std::memcpy(&AValue, FData + AOffset, sizeof(T));
        return true;
    }
    // The zero-ended name at AOffset of a string table [ABegin, ABegin + ASize).
    std::optional<QByteArray> Name(quint64 ABegin, quint64 ASize, quint64 AOffset) const
    {
        // This also refuses an empty table, and it leaves at least one byte for the search below.
        if (AOffset >= ASize || !Has(ABegin, ASize)) {
            return std::nullopt;
        }
        const char *first = reinterpret_cast<const char *>(FData + ABegin + AOffset);
        const void *end = std::memchr(first, 0, ASize - AOffset);
        if (!end) {
            return std::nullopt;
        }
        return QByteArray(first, static_cast<const char *>(end) - first);
    }

private:
    const uchar *FData;
    quint64 FSize;
};

template <class Ehdr, class Shdr, class Sym, unsigned char (*TypeOf)(unsigned char),
          unsigned char (*BindOf)(unsigned char)>
std::optional<QSet<QByteArray>> ReadExports(const TImage &AImage)
{
    Ehdr header;
    // Section headers are addressed in steps of sizeof(Shdr), so a file that states another entry
    // size cannot be read this way.
    if (!AImage.Read(0, header) || header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0) {
        return std::nullopt;
    }
    const auto section = [&](quint64 AIndex, Shdr &ASection) {
        return AIndex < header.e_shnum && AImage.Read(header.e_shoff + AIndex * sizeof(Shdr), ASection);
    };
    QSet<QByteArray> names;
    bool found = false;
    for (quint64 i = 0; i < header.e_shnum; ++i) {
        Shdr symbols;
        if (!section(i, symbols)) {
            return std::nullopt;
        }
        if (symbols.sh_type != SHT_DYNSYM) {
            continue;
        }
        Shdr strings;
        // For a dynamic symbol table, sh_link is the index of the section holding its names. It
        // comes from the file, so it passes through the same index and range checks as the loop's
        // own.
        if (symbols.sh_entsize != sizeof(Sym) || !section(symbols.sh_link, strings) ||
            !AImage.Has(symbols.sh_offset, symbols.sh_size)) {
            return std::nullopt;
        }
        found = true;
        // A partial entry at the end is left out: with 24-byte symbols and a size of 50, offsets 0
        // and 24 are read and 48 is not.
        for (quint64 offset = 0; offset + sizeof(Sym) <= symbols.sh_size; offset += sizeof(Sym)) {
            Sym symbol;
            // The result needs no test, because the whole symbol range was checked before the
            // loop.
            AImage.Read(symbols.sh_offset + offset, symbol);
            const unsigned char type = TypeOf(symbol.st_info);
            const unsigned char binding = BindOf(symbol.st_info);
            // An undefined section index marks a symbol the library imports. The visibility bits
            // are laid out alike in both ELF classes, so the 64-bit macro serves both.
            if (symbol.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_GNU_IFUNC) ||
                (binding != STB_GLOBAL && binding != STB_WEAK) || ELF64_ST_VISIBILITY(symbol.st_other) == STV_HIDDEN ||
                ELF64_ST_VISIBILITY(symbol.st_other) == STV_INTERNAL) {
                continue;
            }
            if (const auto name = AImage.Name(strings.sh_offset, strings.sh_size, symbol.st_name)) {
                // A name defined more than once, as with versioned symbols, ends up in the set
                // once.
                names.insert(*name);
            } else {
                return std::nullopt;
            }
        }
    }
    // Keeps a file without a dynamic symbol table (nothing) apart from one whose table defines no
    // functions (an empty set).
    if (!found) {
        return std::nullopt;
    }
    return names;
}

unsigned char Type32(unsigned char AInfo)
{
    return ELF32_ST_TYPE(AInfo);
}
unsigned char Bind32(unsigned char AInfo)
{
    return ELF32_ST_BIND(AInfo);
}
unsigned char Type64(unsigned char AInfo)
{
    return ELF64_ST_TYPE(AInfo);
}
unsigned char Bind64(unsigned char AInfo)
{
    return ELF64_ST_BIND(AInfo);
}

} // namespace

namespace ElfExports {

std::optional<QSet<QByteArray>> ExportedFunctions(const QString &AFileName)
{
    QFile file(AFileName);
    // The size test guarantees that the identification bytes read below are there.
    if (!file.open(QIODevice::ReadOnly) || file.size() < EI_NIDENT) {
        return std::nullopt;
    }
    const uchar *data = file.map(0, file.size());
    if (!data) {
        return std::nullopt;
    }
    const TImage image(data, file.size());
    unsigned char ident[EI_NIDENT];
    image.Read(0, ident);
    // Header fields are copied as they lie, without swapping bytes, so the file must have this
    // machine's order.
    constexpr unsigned char NativeOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ELFDATA2LSB : ELFDATA2MSB;
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != NativeOrder) {
        return std::nullopt;
    }
    if (ident[EI_CLASS] == ELFCLASS64) {
        return ReadExports<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, Type64, Bind64>(image);
    }
    if (ident[EI_CLASS] == ELFCLASS32) {
        return ReadExports<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, Type32, Bind32>(image);
    }
    return std::nullopt;
}

} // namespace ElfExports
