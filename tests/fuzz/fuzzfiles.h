#pragma once

#include <cstdint>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "tests/fuzz/fuzzcheck.h"

// A file for decoders that read from disk, in one folder per process. Memory-backed where
// there is such a folder: saves sync to disk, which would make each run slow.
inline QString fuzzScratchPath(const QString &name)
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/brimlo-fuzz-XXXXXX")
                                                                      : QDir::tempPath() + QStringLiteral("/brimlo-fuzz-XXXXXX"));
    FUZZ_CHECK(dir.isValid());
    return QDir(dir.path()).filePath(name);
}

inline void fuzzWriteFile(const QString &path, const std::uint8_t *data, std::size_t size)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
}
