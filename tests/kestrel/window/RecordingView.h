#pragma once

#include "window/RunView.h"

#include <QImage>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrel::test {

// One thing a run told its view.
struct ViewCall {
    enum class Kind { Progress, Item, ItemEnded, Status, Picture, Failure, Message, Information };
    Kind kind;
    QString text;    // Item, ItemEnded: the item; Status, Failure, Message, Information: the text
    QString detail;  // Item: the detail; Information: the title
    qint64 done = 0; // Progress: done; ItemEnded: the index
    qint64 total = 0;
    bool picture = false; // Picture: a picture rather than the cleared one
};

// A view that records what a run tells it, in order, and answers as the test says: no stop and
// GoOn unless onStopRequested and onFailure say otherwise. Its records may be read from another
// thread (a test server's) while the run waits for a reply.
class RecordingView : public RunView {
public:
    using Kind = ViewCall::Kind;

    bool StopRequested() override {
        ++m_stopQuestions;
        return onStopRequested && onStopRequested();
    }
    void Progress(qint64 done, qint64 total) override {
        Record({Kind::Progress, {}, {}, done, total, false});
    }
    void Item(const QString& item, const QString& detail) override {
        Record({Kind::Item, item, detail, 0, 0, false});
    }
    void ItemEnded(qint64 index, const QString& item) override {
        Record({Kind::ItemEnded, item, {}, index, 0, false});
    }
    void Status(const QString& text) override { Record({Kind::Status, text, {}, 0, 0, false}); }
    void Picture(const QImage& picture) override {
        {
            std::lock_guard lock(m_mutex);
            m_picture = picture;
        }
        Record({Kind::Picture, {}, {}, 0, 0, !picture.isNull()});
    }
    FailureAnswer Failure(const QString& text) override {
        Record({Kind::Failure, text, {}, 0, 0, false});
        return onFailure ? onFailure(text) : FailureAnswer::GoOn;
    }
    void Message(const QString& text) override { Record({Kind::Message, text, {}, 0, 0, false}); }
    void Information(const QString& text, const QString& title) override {
        Record({Kind::Information, text, title, 0, 0, false});
    }

    std::vector<ViewCall> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // The texts of every call of one kind, in order.
    QStringList Texts(Kind kind) const {
        QStringList texts;
        for (const ViewCall& call : Calls())
            if (call.kind == kind)
                texts << call.text;
        return texts;
    }
    // What the run told besides counts, items, statuses and pictures: its failures, messages and
    // information, in order.
    QStringList Said() const {
        QStringList texts;
        for (const ViewCall& call : Calls())
            if (call.kind == Kind::Failure || call.kind == Kind::Message ||
                call.kind == Kind::Information)
                texts << call.text;
        return texts;
    }
    std::vector<std::pair<qint64, qint64>> Counts() const {
        std::vector<std::pair<qint64, qint64>> counts;
        for (const ViewCall& call : Calls())
            if (call.kind == Kind::Progress)
                counts.emplace_back(call.done, call.total);
        return counts;
    }
    QImage LastPicture() const {
        std::lock_guard lock(m_mutex);
        return m_picture;
    }
    int StopQuestions() const { return m_stopQuestions; }

    std::function<bool()> onStopRequested;
    std::function<FailureAnswer(const QString& text)> onFailure;

private:
    void Record(ViewCall call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_mutex;
    std::vector<ViewCall> m_calls;
    QImage m_picture;
    std::atomic<int> m_stopQuestions = 0;
};

} // namespace kestrel::test
