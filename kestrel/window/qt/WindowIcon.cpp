#include "WindowIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace kestrel {

QString WindowIconFile(int size) {
    return QStringLiteral(":/kestrel/icons/%1.png").arg(size);
}

namespace {

// Reads the icon's sizes only when one is first asked for: a window that is never decorated
// (or whose platform shows no icon) never pays for decoding them. Once read, every request is
// answered by an icon of those pictures, as an icon built from them at once would answer it.
class LazyIconEngine : public QIconEngine {
public:
    QIconEngine* clone() const override { return new LazyIconEngine(*this); }
    QString key() const override { return QStringLiteral("KestrelLazyIcon"); }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Read().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Read().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return Read().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Read().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        if (mode != QIcon::Normal || state != QIcon::Off)
            return Read().availableSizes(mode, state);
        QList<QSize> sizes;
        for (const int size : kWindowIconSizes)
            sizes.append(QSize(size, size));
        return sizes;
    }
    bool isNull() override { return false; }

private:
    const QIcon& Read() {
        if (m_read.isNull())
            for (const int size : kWindowIconSizes)
                m_read.addFile(WindowIconFile(size), QSize(size, size));
        return m_read;
    }

    QIcon m_read;
};

} // namespace

QIcon KestrelIcon() {
    return QIcon(new LazyIconEngine);
}

} // namespace kestrel
