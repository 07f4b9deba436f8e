/*
 * Passes tiles from the one calling thread to worker threads through a queue and gathers the
 * results in a list that the caller collects. One mutex guards the queue, the list, the idle count
 * and the latest picture, and it is released while a tile is converted. Threads are added only
 * when the idle ones cannot cover the queue.
 */
#include "ConverterPool.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace kestrel {

ConverterPool::ConverterPool(const ConversionJob& job, int size)
    : m_job(job), m_size(std::max(1, size)) {}

ConverterPool::~ConverterPool() {
    {
        // Set under the lock, so that a worker between its check and its sleep cannot miss the
        // wake-up.
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void ConverterPool::Start(TileTask task) {
    bool more = false;
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // Compared with the queue length, since a woken worker counts as idle until it has the
        // lock again: with one idle and two tasks queued, 1 < 2 asks for another thread.
        more = m_idle < static_cast<int>(m_tasks.size()) &&
               static_cast<int>(m_threads.size()) < m_size;
    }
    if (more) {
        try {
            m_threads.emplace_back([this] { Work(); });
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the threads there take it, or this one does.
            if (m_threads.empty()) {
                std::unique_lock lock(m_mutex);
                return ConvertNext(lock);
            }
        }
    }
    m_work.notify_one();
}

void ConverterPool::ConvertNext(std::unique_lock<std::mutex>& lock) {
    // Taken out before the unlock, as other threads change the queue meanwhile.
    const TileTask task = std::move(m_tasks.front());
    m_tasks.pop_front();
    lock.unlock();
    std::optional<TileFailure> failure =
        ConvertTile(m_job, task, [&](const QImage& picture) { Shown(task.index, picture); });
    lock.lock();
    m_done.push_back({task.index, std::move(failure)});
}

void ConverterPool::Shown(qint64 index, const QImage& picture) {
    std::lock_guard lock(m_mutex);
    // The picture of a tile started later may have come first.
    if (index > m_pictureIndex) {
        m_pictureIndex = index;
        m_picture = picture;
        m_pictureNew = true;
    }
}

std::vector<ConverterPool::Done> ConverterPool::WaitForDone(int ms) {
    std::unique_lock lock(m_mutex);
    m_news.wait_for(lock, std::chrono::milliseconds(ms),
                    [this] { return !m_done.empty() || m_pictureNew; });
    return std::exchange(m_done, {});
}

std::optional<QImage> ConverterPool::NewPicture() {
    std::lock_guard lock(m_mutex);
    if (!m_pictureNew)
        return std::nullopt;
    m_pictureNew = false;
    return std::exchange(m_picture, QImage());
}

void ConverterPool::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_work.wait(lock, [this] { return m_quit || !m_tasks.empty(); });
        --m_idle;
        // Quitting alone does not end a worker: tasks still queued are converted first.
        if (m_tasks.empty())
            return;
        ConvertNext(lock);
        m_news.notify_one();
    }
}

} // namespace kestrel
