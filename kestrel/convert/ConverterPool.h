#pragma once

#include "TileConversion.h"

#include <QImage>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestrel {

// Threads beside the window's thread that convert tiles (TileConversion.h), each one tile at a
// time: the decode, the BMP and the wait for marlconv never hold up the window. Only the thread
// that made the pool calls it; the threads touch no view.
class ConverterPool {
public:
    // At most size threads, started as tiles come.
    ConverterPool(const ConversionJob& job, int size);
    // Lets the tiles under way finish, then ends the threads.
    ~ConverterPool();
    ConverterPool(const ConverterPool&) = delete;
    ConverterPool& operator=(const ConverterPool&) = delete;

    struct Done {
        qint64 index;
        std::optional<TileFailure> failure; // none: converted
    };

    // Hands a tile to a free thread. The caller keeps at most size tiles under way.
    void Start(TileTask task);
    // Waits at most ms milliseconds for a tile to be done or a new picture to come; gives every
    // tile done since the last call, in the order they were done.
    std::vector<Done> WaitForDone(int ms);
    // The picture of the tile started last whose picture has come, once; none when it was taken
    // already.
    std::optional<QImage> NewPicture();

private:
    void Work();
    // Converts the first task on the calling thread (a worker, or the pool's own for want of a
    // thread), the lock released meanwhile, and adds it to the tiles done.
    void ConvertNext(std::unique_lock<std::mutex>& lock);
    void Shown(qint64 index, const QImage& picture);

    const ConversionJob& m_job;
    const int m_size;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_news;
    std::deque<TileTask> m_tasks;
    std::vector<Done> m_done;
    QImage m_picture;
    qint64 m_pictureIndex = -1;
    bool m_pictureNew = false;
    int m_idle = 0;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

} // namespace kestrel
