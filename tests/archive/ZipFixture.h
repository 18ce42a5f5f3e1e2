#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QtEndian>

#include <minizip/zip.h>
#include <zlib.h>

// Builds ZIP archives for the installer's tests with minizip's writer, which stores names
// verbatim and sets what the tests need: the system that made an entry, its external
// attributes, its DOS time, a local extra field and a password.
namespace ZipFixture {

enum Host { Fat = 0, Unix = 3 };

struct Item
{
    QByteArray name;
    QByteArray data;
    int method = Z_DEFLATED;       // 0: stored
    quint32 dosDateTime = 0x58a6389b; // 2024-05-06 07:04:54
    quint32 external = 0x20;       // attributes as the making system stores them
    int host = Fat;
    QByteArray localExtra;
    QByteArray password;           // empty: not encrypted
};

// The traditional PKWARE encryption of an entry's raw data, behind a fixed header.
inline QByteArray encrypt(const QByteArray &raw, const QByteArray &password, quint32 crc)
{
    const z_crc_t *table = get_crc_table();
    quint32 keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    auto crcByte = [table](quint32 c, uchar b) { return quint32(table[(c ^ b) & 0xff]) ^ (c >> 8); };
    auto update = [&](uchar c) {
        keys[0] = crcByte(keys[0], c);
        keys[1] = (keys[1] + (keys[0] & 0xff)) * 134775813u + 1;
        keys[2] = crcByte(keys[2], uchar(keys[1] >> 24));
    };
    for (char c : password)
        update(uchar(c));
    QByteArray plain("0123456789");
    plain.append(char(crc >> 16)).append(char(crc >> 24)).append(raw);
    QByteArray out(plain.size(), '\0');
    for (int i = 0; i < plain.size(); ++i) {
        const quint32 t = (keys[2] | 2) & 0xffff;
        out[i] = char(uchar(plain[i]) ^ uchar((t * (t ^ 1)) >> 8));
        update(uchar(plain[i]));
    }
    return out;
}

// Raw deflate, as ZIP entries hold it.
inline QByteArray deflateRaw(const QByteArray &data)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(int(z.total_out));
    deflateEnd(&z);
    return out;
}

inline Item file(const QByteArray &name, const QByteArray &data)
{
    Item item;
    item.name = name;
    item.data = data;
    return item;
}

inline Item folder(const QByteArray &name)
{
    Item item;
    item.name = name;
    item.external = 0x10;
    item.method = 0;
    return item;
}

// An entry made on a Unix host with the given st_mode.
inline Item unixItem(const QByteArray &name, const QByteArray &data, quint32 mode)
{
    Item item = file(name, data);
    item.host = Unix;
    item.external = mode << 16;
    return item;
}

inline quint32 dos(int year, int month, int day, int hour, int minute, int second)
{
    const quint32 date = quint32((year - 1980) << 9 | month << 5 | day);
    const quint32 time = quint32(hour << 11 | minute << 5 | second / 2);
    return date << 16 | time;
}

// An extended timestamp ("UT") block with the given flags and times, in that order.
inline QByteArray timestampBlock(quint8 flags, const QList<qint32> &times)
{
    QByteArray block("UT");
    char size[2];
    qToLittleEndian<quint16>(quint16(1 + 4 * times.size()), size);
    block.append(size, 2);
    block.append(char(flags));
    for (qint32 t : times) {
        char v[4];
        qToLittleEndian<qint32>(t, v);
        block.append(v, 4);
    }
    return block;
}

// The archive's bytes; empty when minizip refused an item.
inline QByteArray build(const QList<Item> &items)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("fixture.zip")));
    zipFile zip = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return QByteArray();
    bool ok = true;
    for (const Item &item : items) {
        zip_fileinfo info{};
        info.dosDate = item.dosDateTime;
        info.external_fa = item.external;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(item.data.constData()), uInt(item.data.size()));
        // Encrypted entries are written raw: minizip's own encryption is not in every build.
        const bool encrypted = !item.password.isEmpty();
        QByteArray raw = item.data;
        if (encrypted)
            raw = encrypt(item.method ? deflateRaw(item.data) : item.data, item.password, quint32(crc));
        ok = ok
            && zipOpenNewFileInZip4_64(zip, item.name.constData(), &info,
                                       item.localExtra.isEmpty() ? nullptr : item.localExtra.constData(),
                                       uInt(item.localExtra.size()), nullptr, 0, nullptr, item.method,
                                       item.method ? Z_DEFAULT_COMPRESSION : 0, encrypted ? 1 : 0, -MAX_WBITS,
                                       DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, uLong(item.host << 8 | 20),
                                       encrypted ? 1 : 0, 0)
                == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, raw.constData(), unsigned(raw.size())) == ZIP_OK;
        if (encrypted)
            ok = ok && zipCloseFileInZipRaw64(zip, ZPOS64_T(item.data.size()), crc) == ZIP_OK;
        else
            ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    zipClose(zip, nullptr);
    if (!ok)
        return QByteArray();
    QFile f(QFile::decodeName(path));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The central directory's records of an archive built above, in their order.
inline QList<QByteArray> centralRecords(const QByteArray &zip)
{
    const int end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    QList<QByteArray> records;
    if (end < 0)
        return records;
    int at = int(qFromLittleEndian<quint32>(zip.constData() + end + 16));
    while (at + 46 <= end && zip.mid(at, 4) == QByteArray("PK\x01\x02", 4)) {
        const int size = 46 + qFromLittleEndian<quint16>(zip.constData() + at + 28)
            + qFromLittleEndian<quint16>(zip.constData() + at + 30) + qFromLittleEndian<quint16>(zip.constData() + at + 32);
        records << zip.mid(at, size);
        at += size;
    }
    return records;
}

// The archive's local entries with `records` as its central directory.
inline QByteArray withCentral(const QByteArray &zip, const QList<QByteArray> &records)
{
    const int end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    const int central = int(qFromLittleEndian<quint32>(zip.constData() + end + 16));
    QByteArray directory;
    for (const QByteArray &record : records)
        directory += record;
    QByteArray tail = zip.mid(end);
    qToLittleEndian<quint16>(quint16(records.size()), tail.data() + 8);
    qToLittleEndian<quint16>(quint16(records.size()), tail.data() + 10);
    qToLittleEndian<quint32>(quint32(directory.size()), tail.data() + 12);
    return zip.left(central) + directory + tail;
}

// An archive of the one entry `item` that its central directory lists `copies` times, each
// record with the entry's own local header and data: the name's last three characters
// become the copy's number ("000", "001", ...), so that each is a path of its own.
inline QByteArray listedManyTimes(const Item &item, int copies)
{
    const QByteArray zip = build({item});
    const QList<QByteArray> one = centralRecords(zip);
    if (one.size() != 1 || item.name.size() < 3)
        return QByteArray();
    QList<QByteArray> records;
    for (int i = 0; i < copies; ++i) {
        QByteArray record = one.first();
        record.replace(46 + item.name.size() - 3, 3, QByteArray::number(i).rightJustified(3, '0'));
        records << record;
    }
    return withCentral(zip, records);
}

// An archive whose stored entry `outer` holds, as its data, the local header and data of
// an entry `inner`, which the central directory lists as well: two entries whose bytes
// overlap.
inline QByteArray nested(const QByteArray &outer, const Item &inner)
{
    const QByteArray innerZip = build({inner});
    const QByteArray local = innerZip.left(int(qFromLittleEndian<quint32>(
        innerZip.constData() + innerZip.lastIndexOf(QByteArray("PK\x05\x06", 4)) + 16)));
    Item holder = file(outer, local);
    holder.method = 0;
    const QByteArray zip = build({holder});
    QByteArray innerRecord = centralRecords(innerZip).value(0);
    if (innerRecord.isEmpty())
        return QByteArray();
    qToLittleEndian<quint32>(quint32(zip.indexOf(local)), innerRecord.data() + 42);
    return withCentral(zip, centralRecords(zip) << innerRecord);
}

// An archive of `items` (stored, or deflated as `method` says) whose local headers and
// central records give their sizes as 0xFFFFFFFF with the real sizes in a ZIP64 extra
// field, as tools write when asked for ZIP64. `extraSize`, when not negative, stands for
// the uncompressed size the extra fields state.
inline QByteArray zip64(const QList<Item> &items, qint64 extraSize = -1)
{
    auto le16 = [](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        return QByteArray(b, 2);
    };
    auto le32 = [](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        return QByteArray(b, 4);
    };
    auto le64 = [](quint64 v) {
        char b[8];
        qToLittleEndian(v, b);
        return QByteArray(b, 8);
    };
    QByteArray out;
    QByteArray central;
    for (const Item &item : items) {
        const QByteArray stored = item.method ? deflateRaw(item.data) : item.data;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(item.data.constData()), uInt(item.data.size())));
        const quint64 size = extraSize >= 0 ? quint64(extraSize) : quint64(item.data.size());
        const QByteArray extra = le16(1) + le16(16) + le64(size) + le64(quint64(stored.size()));
        const QByteArray common = le16(0) + le16(quint16(item.method)) + le32(item.dosDateTime) + le32(crc) + le32(0xffffffffu)
            + le32(0xffffffffu) + le16(quint16(item.name.size())) + le16(quint16(extra.size()));
        const quint32 offset = quint32(out.size());
        out += QByteArray("PK\x03\x04", 4) + le16(45) + common + item.name + extra + stored;
        central += QByteArray("PK\x01\x02", 4) + le16(quint16(item.host << 8 | 45)) + le16(45) + common + le16(0) + le16(0)
            + le16(0) + le32(item.external) + le32(offset) + item.name + extra;
    }
    const quint32 start = quint32(out.size());
    out += central;
    out += QByteArray("PK\x05\x06", 4) + le16(0) + le16(0) + le16(quint16(items.size())) + le16(quint16(items.size()))
        + le32(quint32(central.size())) + le32(start) + le16(0);
    return out;
}

// Where the local header of the entry a central record names begins.
inline int localHeaderOf(const QByteArray &record)
{
    return int(qFromLittleEndian<quint32>(record.constData() + 42));
}

inline bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return !bytes.isEmpty() && f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace ZipFixture
