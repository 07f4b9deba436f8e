#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace kestrel {

// A field value of a Palm database record: a number or a text.
using PalmField = std::variant<double, QString>;

// What became of a record handed to PostRecord.
enum class PostOutcome {
    Posted,
    NoRecord,       // no record begun since the last post
    DatabaseFull,   // the database holds kMaxRecords records already
    RecordTooLarge, // the record's bytes exceed kMaxRecordBytes
};

// Writes a standard Palm OS database (PDB) of records made of named fields, in the layout of
// docs/palm-database.md: the header, the record list, an AppInfo block naming the fields and
// their types in the order they were first set, then the records. The records are kept in
// memory and the file is written in one step by CloseDatabase.
class PalmDbWriter {
public:
    static constexpr int kMaxRecords = 0xFFFF;           // the header counts them in 16 bits
    static constexpr int kMaxRecordBytes = 0xFFFF;       // what a handheld's record can hold
    static constexpr std::uint16_t kAttrBackup = 0x0008; // HotSync backs the database up

    // fileNames given to CreateDatabase without a folder are taken in folder.
    explicit PalmDbWriter(QString folder = {});

    // Opens a new, empty database made at created (its header's creation and modification
    // time). name is at most 31 bytes in Windows-1252, type and creator four ASCII characters
    // each. A failure (German) when it cannot be opened.
    Result<void> CreateDatabase(const QString& fileName, const QString& name, const QString& type,
                                const QString& creator, const QDateTime& created);

    // Begins a new current record with no field set; a record begun and not posted is dropped.
    void NewRecord();

    // Sets a field of the current record, replacing a value set before. A field keeps the type
    // of its first value: false, changing nothing, for a value of the other type, and when no
    // record is begun.
    bool SetField(const QString& field, const PalmField& value);
    // The same for a number and for a text, without making a PalmField of them.
    bool SetNumberField(const QString& field, double value);
    bool SetTextField(const QString& field, const QString& value);
    // The same as SetTextField(field, BytesToText(utf8, kUtf8CodePage, 0)): the bytes become
    // the handheld's text at once, without a QString in between.
    bool SetUtf8Field(const QString& field, QByteArrayView utf8);

    // Adds the current record to the database; it is then no longer current. Its size is
    // checked against the fields known when it is posted; a field it lacks is written as 0 or as
    // empty text.
    PostOutcome PostRecord();

    // Writes the database file, replacing an older one only when the new one is complete, and
    // closes the database. A failure (German) when the file was not written.
    Result<void> CloseDatabase();

    // The database file's bytes as CloseDatabase writes them. Nothing when the file would
    // exceed the 32-bit offsets of the record list.
    std::optional<QByteArray> Serialize() const;

    int RecordCount() const { return static_cast<int>(m_records.size()); }
    bool IsFull() const { return m_records.size() >= static_cast<std::size_t>(kMaxRecords); }
    QString FilePath() const { return m_path; }

    // A time as the header holds it: the seconds from 1904-01-01 00:00 to the wall-clock time
    // that time shows in the local time zone, the handheld's clock, which knows no zones. 0 for
    // a time outside the 32 bits.
    static std::uint32_t PalmTime(const QDateTime& time);

private:
    struct FieldSpec {
        QString name;
        QByteArray encodedName;
        bool text = false;
        // The text last encoded for this field: records repeat the same text (the key, the
        // group), which then is not encoded again.
        QString lastText;
        QByteArray lastEncoded;
    };
    // A field's value in the current record. The storage of a text is kept from record to record.
    struct CurrentValue {
        enum class Kind : unsigned char { Unset, Number, Text, Encoded };
        Kind kind = Kind::Unset;
        double number = 0;
        QString text;       // Kind::Text
        QByteArray encoded; // Kind::Encoded: the text already in the handheld's code page
    };
    struct PostedRecord {
        qsizetype offset = 0; // in m_arena
        qsizetype size = 0;
        std::size_t fields = 0; // the fields known when it was posted; later ones are appended
    };

    // The current record's field for field, added when it is new; nothing when no record is
    // begun or when the field holds the other type.
    CurrentValue* Slot(const QString& field, bool text);
    // The bytes of a text value in the handheld's code page.
    QByteArrayView EncodedText(std::size_t index);

    // The whole file in pieces, one after the other, to write: false from write ends it.
    bool WriteLayout(const std::function<bool(QByteArrayView)>& write) const;
    // The file's size, when the 32-bit offsets can reach its end.
    std::optional<qsizetype> FileSize() const;
    std::uint64_t MissingBytes(const PostedRecord& record) const;

    QString m_folder;
    QString m_path;
    bool m_open = false;
    std::uint32_t m_created = 0;
    QByteArray m_name, m_type, m_creator;
    std::vector<FieldSpec> m_fields;
    QByteArray m_arena; // the posted records' bytes, one after the other
    std::vector<PostedRecord> m_records;
    std::vector<CurrentValue> m_current;
    bool m_begun = false;
    std::size_t m_nextField = 0;
};

} // namespace kestrel
