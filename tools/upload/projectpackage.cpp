#include "tools/upload/projectpackage.h"

#include <memory>
#include <vector>

#include <zip.h>

#include <QFile>
#include <QStringList>

#include "core/helpers/ansicodec.h"
#include "core/helpers/namevaluelist.h"

namespace {

// No code file of a device comes near this; a member claiming more is damaged or hostile.
constexpr zip_uint64_t kMaxMemberSize = 64u * 1024u * 1024u;

struct ZipCloser {
    void operator()(zip_t *z) const
    {
        if (z)
            zip_discard(z);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t *f) const
    {
        if (f)
            zip_fclose(f);
    }
};

QString zipErrorText(zip_error_t *error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

QString archiveErrorText(zip_t *z)
{
    return zipErrorText(zip_get_error(z));
}

PackageReadResult readFailure(PackageError error, const QString &text)
{
    PackageReadResult r;
    r.error = error;
    r.errorText = text;
    return r;
}

PackageWriteResult writeFailure(PackageError error, const QString &text)
{
    return {error, text};
}

// One member's whole content, or an error text.
struct MemberRead {
    bool found = false;
    QByteArray data;
    QString error;
};

// Members are found by name without regard to case, as on the file systems the tools came
// from; names are compared as texts, not as ANSI bytes. The first of equal names wins.
MemberRead readMember(zip_t *z, const QStringList &names, const QString &memberName)
{
    MemberRead out;
    qsizetype index = 0;
    while (index < names.size() && names[index].compare(memberName, Qt::CaseInsensitive) != 0)
        ++index;
    if (index == names.size())
        return out;
    out.found = true;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, zip_uint64_t(index), 0, &st) != 0) {
        out.error = QStringLiteral("%1: %2").arg(memberName, archiveErrorText(z));
        return out;
    }
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxMemberSize) {
        out.error = QStringLiteral("%1: member too large").arg(memberName);
        return out;
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(z, zip_uint64_t(index), 0));
    if (!file) {
        out.error = QStringLiteral("%1: %2").arg(memberName, archiveErrorText(z));
        return out;
    }
    // Read by chunks instead of trusting the declared size; libzip checks the CRC at the end.
    char buf[16384];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
        if (n < 0) {
            out.error = QStringLiteral("%1: %2").arg(memberName, zipErrorText(zip_file_get_error(file.get())));
            out.data.clear();
            return out;
        }
        if (n == 0)
            break;
        if (zip_uint64_t(out.data.size()) + zip_uint64_t(n) > kMaxMemberSize) {
            out.error = QStringLiteral("%1: member too large").arg(memberName);
            out.data.clear();
            return out;
        }
        out.data.append(buf, qsizetype(n));
    }
    return out;
}

QString memberFileName(const QString &baseName)
{
    return baseName + QStringLiteral(".txt");
}

} // namespace

bool isBareMemberName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c.isNull())
            return false;
    }
    return true;
}

PackageReadResult readPackage(const QString &fileName, const QString &hexKey)
{
    {
        const HexBytes key = convstrtohex(hexKey);
        if (!key.ok())
            return readFailure(PackageError::BadKey, key.error);
        if (key.bytes.isEmpty())
            return readFailure(PackageError::BadKey, QStringLiteral("The key is empty."));
    }

    int zipError = 0;
    ZipPtr z(zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zipError));
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, zipError);
        const QString text = QStringLiteral("%1: %2").arg(fileName, zipErrorText(&e));
        zip_error_fini(&e);
        return readFailure(PackageError::CannotOpen, text);
    }

    // Every member sits at the root under its bare name; one that does not would land outside
    // the package's folder when the package is unpacked.
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    QStringList names;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!raw)
            return readFailure(PackageError::CannotOpen, QStringLiteral("%1: %2").arg(fileName, archiveErrorText(z.get())));
        const QByteArray rawName(raw);
        // A name flagged as UTF-8 (general purpose bit 11, as zip writers mark non-ASCII names)
        // is UTF-8; any other is ANSI, as our packer writes it. libzip does not show the flag,
        // but its strict reading leaves only a flagged name as it is (an unflagged one it takes
        // for CP437, which changes every byte beyond ASCII).
        const char *strict = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_STRICT);
        const bool utf8 = strict && QByteArray(strict) == rawName;
        const QString name = utf8 ? QString::fromUtf8(rawName) : AnsiCodec::decode(rawName);
        if (!isBareMemberName(name))
            return readFailure(PackageError::BadMemberName,
                               QStringLiteral("Package member \"%1\" is not a plain file name.").arg(name));
        names.append(name);
    }

    const MemberRead infoMember = readMember(z.get(), names, QString::fromLatin1(kPacketInfoName));
    if (!infoMember.found)
        return readFailure(PackageError::MissingMember,
                           QStringLiteral("Package has no %1.").arg(QString::fromLatin1(kPacketInfoName)));
    if (!infoMember.error.isEmpty())
        return readFailure(PackageError::BadMember, infoMember.error);
    // name=value lines; names are case-insensitive and the first of equal names wins.
    const NameValueList info = NameValueList::fromText(AnsiCodec::decode(infoMember.data));

    auto entry = [&info](const QString &key, QString *out) -> QString {
        if (!info.contains(key))
            return QStringLiteral("%1 lacks %2.").arg(QString::fromLatin1(kPacketInfoName), key);
        *out = info.value(key);
        return {};
    };
    // Decodes the coded member of an entry's base name.
    auto codedMember = [&](const QString &key, const QString &baseName, QByteArray *code,
                           PackageReadResult *failure) -> bool {
        if (!isBareMemberName(baseName)) {
            *failure = readFailure(PackageError::BadMemberName,
                                   QStringLiteral("%1 entry %2=\"%3\" is not a plain file name.")
                                       .arg(QString::fromLatin1(kPacketInfoName), key, baseName));
            return false;
        }
        const MemberRead m = readMember(z.get(), names, memberFileName(baseName));
        if (!m.found) {
            *failure = readFailure(PackageError::MissingMember,
                                   QStringLiteral("Package has no %1.").arg(memberFileName(baseName)));
            return false;
        }
        if (!m.error.isEmpty()) {
            *failure = readFailure(PackageError::BadMember, m.error);
            return false;
        }
        code->clear();
        加密字符串(m.data, hexKey, *code);
        return true;
    };

    PackageReadResult result;
    LuaPackage &p = result.package;
    QString vmCountText;
    for (auto [key, out] : {std::pair{QStringLiteral("LUANAME"), &p.luaName},
                            std::pair{QStringLiteral("COMMLIB"), &p.commLibName},
                            std::pair{QStringLiteral("VMCOUNT"), &vmCountText}}) {
        if (const QString e = entry(key, out); !e.isEmpty())
            return readFailure(PackageError::BadPacketInfo, e);
    }
    bool numeric = false;
    const int vmCount = vmCountText.trimmed().toInt(&numeric);
    if (!numeric || vmCount < 1 || vmCount > kPackageMaxVms)
        return readFailure(PackageError::BadPacketInfo,
                           QStringLiteral("%1: VMCOUNT \"%2\" is not a VM count from 1 to %3.")
                               .arg(QString::fromLatin1(kPacketInfoName), vmCountText)
                               .arg(kPackageMaxVms));

    PackageReadResult failure;
    if (!codedMember(QStringLiteral("COMMLIB"), p.commLibName, &p.commLibCode, &failure))
        return failure;
    for (int i = 0; i < vmCount; ++i) {
        const QString key = QStringLiteral("VM%1").arg(i);
        LuaPackageVm vm;
        if (const QString e = entry(key, &vm.name); !e.isEmpty())
            return readFailure(PackageError::BadPacketInfo, e);
        if (!codedMember(key, vm.name, &vm.code, &failure))
            return failure;
        p.vms.append(vm);
    }
    return result;
}

PackageWriteResult writePackage(const QString &fileName, const LuaPackage &package, const QString &hexKey)
{
    {
        const HexBytes key = convstrtohex(hexKey);
        if (!key.ok())
            return writeFailure(PackageError::BadKey, key.error);
        if (key.bytes.isEmpty())
            return writeFailure(PackageError::BadKey, QStringLiteral("The key is empty."));
    }
    if (package.vms.isEmpty() || package.vms.size() > kPackageMaxVms)
        return writeFailure(PackageError::BadPacketInfo,
                            QStringLiteral("A package holds 1 to %1 VMs, not %2.").arg(kPackageMaxVms).arg(package.vms.size()));

    QStringList memberNames{package.commLibName};
    for (const LuaPackageVm &vm : package.vms)
        memberNames.append(vm.name);
    if (!package.indexFileName.isEmpty())
        memberNames.append(package.indexFileName);
    for (const QString &name : std::as_const(memberNames)) {
        if (!isBareMemberName(name))
            return writeFailure(PackageError::BadMemberName,
                                QStringLiteral("Package member \"%1\" is not a plain file name.").arg(name));
    }
    // A line break in a name would split its packetinfo.txt line.
    for (const QString &name : memberNames + QStringList{package.luaName}) {
        if (name.contains(u'\r') || name.contains(u'\n'))
            return writeFailure(PackageError::BadMemberName,
                                QStringLiteral("Name \"%1\" holds a line break.").arg(name));
    }
    // Readers find members without regard to case: names equal but for case would read back
    // the same member twice.
    QStringList files{QString::fromLatin1(kPacketInfoName), memberFileName(package.commLibName)};
    for (const LuaPackageVm &vm : package.vms)
        files.append(memberFileName(vm.name));
    if (!package.indexFileName.isEmpty())
        files.append(package.indexFileName);
    for (qsizetype i = 1; i < files.size(); ++i) {
        if (files.mid(0, i).contains(files[i], Qt::CaseInsensitive))
            return writeFailure(PackageError::BadMemberName,
                                QStringLiteral("Two package members are named \"%1\".").arg(files[i]));
    }

    struct Member {
        QString name;
        QByteArray data;
        bool coded;
    };
    QList<Member> members;
    NameValueList info;
    info.setValue(QStringLiteral("LUANAME"), package.luaName);
    info.setValue(QStringLiteral("COMMLIB"), package.commLibName);
    info.setValue(QStringLiteral("VMCOUNT"), QString::number(package.vms.size()));
    for (qsizetype i = 0; i < package.vms.size(); ++i)
        info.setValue(QStringLiteral("VM%1").arg(i), package.vms[i].name);
    members.append({QString::fromLatin1(kPacketInfoName), AnsiCodec::encode(info.toText()), false});
    members.append({memberFileName(package.commLibName), package.commLibCode, true});
    for (const LuaPackageVm &vm : package.vms)
        members.append({memberFileName(vm.name), vm.code, true});
    if (!package.indexFileName.isEmpty())
        members.append({package.indexFileName, package.indexText, true});

    int zipError = 0;
    ZipPtr z(zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zipError));
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, zipError);
        const QString text = QStringLiteral("%1: %2").arg(fileName, zipErrorText(&e));
        zip_error_fini(&e);
        return writeFailure(PackageError::CannotWrite, text);
    }
    // libzip reads the sources only in zip_close, so the coded bytes live until then.
    std::vector<QByteArray> stored;
    stored.reserve(std::size_t(members.size()));
    for (const Member &m : members) {
        QByteArray data = m.data;
        if (m.coded)
            加密字符串(m.data, hexKey, data);
        stored.push_back(data);
        zip_source_t *src = zip_source_buffer(z.get(), stored.back().constData(), zip_uint64_t(stored.back().size()), 0);
        if (!src)
            return writeFailure(PackageError::CannotWrite, archiveErrorText(z.get()));
        const QByteArray rawName = AnsiCodec::encode(m.name);
        const zip_int64_t index = zip_file_add(z.get(), rawName.constData(), src, ZIP_FL_ENC_CP437);
        if (index < 0) {
            zip_source_free(src);
            if (zip_error_code_zip(zip_get_error(z.get())) == ZIP_ER_EXISTS)
                return writeFailure(PackageError::BadMemberName,
                                    QStringLiteral("Two package members are named \"%1\".").arg(m.name));
            return writeFailure(PackageError::CannotWrite, QStringLiteral("%1: %2").arg(m.name, archiveErrorText(z.get())));
        }
        if (zip_set_file_compression(z.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0)
            return writeFailure(PackageError::CannotWrite, archiveErrorText(z.get()));
    }
    // zip_close writes a temporary file beside the target and renames it over the target.
    zip_t *raw = z.release();
    if (zip_close(raw) != 0) {
        const QString text = QStringLiteral("%1: %2").arg(fileName, archiveErrorText(raw));
        zip_discard(raw);
        return writeFailure(PackageError::CannotWrite, text);
    }
    return {};
}
