// SPDX-License-Identifier: GPL-3.0-or-later
// The ELF reader of extension files: any bytes as a shared library (an odd
// first byte), read without a fault; and (an even first byte) an ELF file
// built here from the input, its dynamic symbol table a record of the input's
// bytes per symbol, whose exported functions must be exactly those a loader
// would export: defined, a function, global or weak, neither hidden nor internal.
#include "FuzzSupport.h"

#include "maintenance/ElfExports.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <elf.h>

namespace {

template <class T> void Append(QByteArray &AOut, const T &AValue)
{
    AOut.append(reinterpret_cast<const char *>(&AValue), sizeof(T));
}

// The file built from the input and the names it should be found to export.
QByteArray BuildLibrary(const std::uint8_t *AData, std::size_t ASize, QSet<QByteArray> &AExported)
{
    QByteArray symbols;
    QByteArray strings(1, '\0');
    Append(symbols, Elf64_Sym{});
    std::size_t at = 0;
    while (at + 4 <= ASize) {
        const std::uint8_t info = AData[at];
        const std::uint8_t other = AData[at + 1];
        const bool defined = AData[at + 2] & 1;
        const std::size_t length = std::min<std::size_t>(AData[at + 3] % 32, ASize - at - 4);
        QByteArray name(reinterpret_cast<const char *>(AData + at + 4), qsizetype(length));
        name.replace('\0', '_');
        at += 4 + length;
        Elf64_Sym symbol{};
        symbol.st_name = Elf64_Word(strings.size());
        symbol.st_info = info;
        symbol.st_other = other;
        symbol.st_shndx = defined ? 1 : SHN_UNDEF;
        Append(symbols, symbol);
        strings.append(name).append('\0');
        const unsigned char type = ELF64_ST_TYPE(info);
        const unsigned char binding = ELF64_ST_BIND(info);
        const unsigned char visibility = ELF64_ST_VISIBILITY(other);
        if (defined && (type == STT_FUNC || type == STT_GNU_IFUNC) && (binding == STB_GLOBAL || binding == STB_WEAK) &&
            visibility != STV_HIDDEN && visibility != STV_INTERNAL) {
            AExported.insert(name);
        }
    }
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 3;
    const Elf64_Off symbolsAt = sizeof(Elf64_Ehdr);
    const Elf64_Off stringsAt = symbolsAt + Elf64_Off(symbols.size());
    header.e_shoff = stringsAt + Elf64_Off(strings.size());
    QByteArray file;
    Append(file, header);
    file.append(symbols).append(strings);
    Append(file, Elf64_Shdr{});
    Elf64_Shdr dynsym{};
    dynsym.sh_type = SHT_DYNSYM;
    dynsym.sh_offset = symbolsAt;
    dynsym.sh_size = Elf64_Xword(symbols.size());
    dynsym.sh_link = 2;
    dynsym.sh_entsize = sizeof(Elf64_Sym);
    Append(file, dynsym);
    Elf64_Shdr dynstr{};
    dynstr.sh_type = SHT_STRTAB;
    dynstr.sh_offset = stringsAt;
    dynstr.sh_size = Elf64_Xword(strings.size());
    Append(file, dynstr);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    if (AData[0] & 1) {
        const QString path = FuzzSupport::WriteScratchFile(QStringLiteral("library.so"), AData + 1, ASize - 1);
        if (const auto names = ElfExports::ExportedFunctions(path)) {
            for (const QByteArray &name : *names) {
                FuzzSupport::Check(!name.contains('\0'), "a name ends at its first zero byte");
            }
        }
        return 0;
    }
    QSet<QByteArray> wanted;
    const QByteArray library = BuildLibrary(AData + 1, ASize - 1, wanted);
    const QString path = FuzzSupport::WriteScratchFile(QStringLiteral("built.so"),
                                                       reinterpret_cast<const std::uint8_t *>(library.constData()),
                                                       std::size_t(library.size()));
    const auto names = ElfExports::ExportedFunctions(path);
    FuzzSupport::Check(names.has_value(), "a well-formed library is read");
    FuzzSupport::Check(*names == wanted, "the exported functions are those a loader exports");
    return 0;
}
