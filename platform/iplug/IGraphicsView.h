#pragma once
// The open view of a graphics host: a thread of its own runs the redraw timer (drift-free,
// FPS ticks a second), paints what is dirty and shows the repainted area in the host's native
// parent. The first tick after opening paints and shows the whole editor.
//
// Threads: Start and Stop run on the host's thread that opens and closes the view; everything
// else runs on the view thread, which owns the bitmap, the drawing context and the mouse
// dispatch while it runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/iplug/IGraphicsTypes.h"

class IGraphics;
class IPopupMenu;
struct AAX_NativeParent;

class IGraphicsView
{
public:
    using Clock = std::chrono::steady_clock;

    // The view for a native parent, not yet started; null with *error set when the parent
    // cannot hold a view.
    static std::unique_ptr<IGraphicsView> Create(IGraphics* graphics, AAX_NativeParent* parent, std::string* error);

    explicit IGraphicsView(IGraphics* graphics) : mGraphics(graphics) {}
    // A derived view stops itself before its parts go.
    virtual ~IGraphicsView() = default;
    IGraphicsView(const IGraphicsView&) = delete;
    IGraphicsView& operator=(const IGraphicsView&) = delete;

    // Where a view thread that fails once open (out of memory in a paint) says so; see
    // AAX_NativeParent::viewFailed. Before Start.
    void ReportFailuresTo(AAX_NativeParent* parent) { mReportTo = parent; }

    // Starts the view thread and waits a bounded time until it has set itself up. False, with
    // Error() saying why, when it could not (also when the thread cannot be started, or runs
    // out of memory while it sets itself up); no thread is left running then, unless it had to
    // be abandoned (Abandoned(), as for Stop; Error() is then not to be read).
    bool Start();
    // Stops the timer and ends the view thread, with a bounded wait: a thread that does not
    // end in time (stuck in a window system that stopped answering) is interrupted, and one
    // that still does not end is abandoned. Returns false then: the thread runs on, detached,
    // and this object, the graphics object and the code must outlive it (the process should
    // end without destroying them). Safe to repeat. Never from the view thread.
    bool Stop();
    bool Abandoned() const { return mAbandoned; }
    const std::string& Error() const { return mError; }
    // The opener's view of the thread; not for the view thread itself.
    bool Running() const { return mThread.joinable(); }
    bool OnViewThread() const { return mViewThread == std::this_thread::get_id(); }

    // The kit's dialogs, served on the view thread. A view that cannot show them (offscreen)
    // leaves them to the graphics host's scripted responder.
    virtual bool ServesDialogs() const { return false; }
    // The index of the picked entry, or -1 when the menu was dismissed.
    virtual int RunPopupMenu(const IPopupMenu& menu, IRECT anchor);
    // The confirmed text, false when cancelled.
    virtual bool RunTextEntry(const std::string& prefill, IRECT box, int maxChars, std::string* text);

protected:
    // View thread: connects to the parent before the first tick; false (with *error) stops.
    virtual bool Setup(std::string* error) = 0;
    virtual void Teardown() = 0;
    // View thread: shows area r of the freshly painted bitmap.
    virtual void Present(IRECT r) = 0;
    // View thread: waits until the deadline, or until woken for stopping, serving the
    // window's events meanwhile.
    virtual void WaitUntil(Clock::time_point deadline) = 0;
    // Any thread: makes WaitUntil return early.
    virtual void Wake() = 0;
    // The opener's thread, while the view thread is running and late to stop: makes whatever
    // the view thread waits for in the window system give up.
    virtual void Interrupt() {}

    bool StopRequested() const { return mStop.load(std::memory_order_acquire); }
    // The view thread, after each event and tick: Stop tells a thread that is slow to end from
    // one that is stuck by whether this moves.
    void NoteProgress() { mProgress.fetch_add(1, std::memory_order_relaxed); }
    // One timer tick: paints what is dirty (everything the first time) and presents it.
    // Returns true when it painted.
    bool Tick();
    // The view thread, when its window system connection broke without a stop being asked: an
    // open view fails then, told to the host at once as any other failure (allocating nothing,
    // calling nothing of the window system), and its thread ends. Before the view is open the
    // opener learns of it from Setup instead.
    void FailOnLostConnection(const char* why) noexcept;
    // While Present runs: why the frame it shows is not whole (its drawing context broke), or
    // null when it is. The next tick paints the whole editor again either way.
    const char* FrameFault() const { return mFrameFault; }
    // The deadline of the tick after now, counted from the first tick so that ticks never
    // drift; ticks missed while busy are skipped.
    Clock::time_point NextDeadline();

    IGraphics* mGraphics;

private:
    void Run(std::shared_ptr<std::promise<bool>> started);
    // The view thread, once open: tells the parent it ended on its own, and why; only the first
    // reason is told. Allocates nothing: it runs after memory ran out.
    void ReportFailure(const char* why) noexcept;
    // Stop's bounded wait for the running thread; false when it was abandoned.
    bool EndThread();

    std::thread mThread;
    AAX_NativeParent* mReportTo = nullptr;
    // Set by the view thread before it reports that it started.
    std::thread::id mViewThread;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mProgress{0};
    // Room for a reason is made before the thread starts: it may have to say so after memory
    // ran out.
    static constexpr size_t kErrorRoom = 128;
    std::string mError;
    // The view thread's own: open (Setup done and answered), and failed once open.
    bool mOpen = false;
    bool mFailed = false;
    // Set by the view thread as it ends; Stop waits on it for a bounded time.
    std::mutex mEndLock;
    std::condition_variable mEndSignal;
    bool mEnded = false;
    bool mAbandoned = false;
    bool mPaintedOnce = false;
    const char* mFrameFault = nullptr;
    Clock::time_point mStart;
    long long mTicks = 0;
};

// The offscreen kind: each tick's repainted area is copied into the host's pixel buffer and
// the frame counter bumped. A frame that is not whole is not copied; the host is told instead
// (AAX_NativeParent::frameBroken).
class IGraphicsOffscreen final : public IGraphicsView
{
public:
    IGraphicsOffscreen(IGraphics* graphics, AAX_NativeParent* parent) : IGraphicsView(graphics), mParent(parent) {}
    ~IGraphicsOffscreen() override { Stop(); }

protected:
    bool Setup(std::string* error) override;
    void Teardown() override {}
    void Present(IRECT r) override;
    void WaitUntil(Clock::time_point deadline) override;
    void Wake() override;

private:
    AAX_NativeParent* mParent;
    std::mutex mWaitLock;
    std::condition_variable mWaitSignal;
    bool mWoken = false;
};
