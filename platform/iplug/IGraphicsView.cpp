#include "platform/iplug/IGraphicsView.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "platform/aax/AAX_NativeParent.h"
#include "platform/common/FailureText.h"
#include "platform/iplug/IGraphics.h"
#include "platform/iplug/IGraphicsX11.h"

namespace
{

// How long Stop lets the view thread go without progress before interrupting it, and again
// before giving up on it; and how long at most it waits for a thread that keeps making
// progress (a slow machine) but does not end.
constexpr auto kStopIdle = std::chrono::milliseconds(1000);
constexpr auto kInterruptedIdle = std::chrono::milliseconds(1000);
constexpr auto kStopMost = std::chrono::milliseconds(10000);
constexpr auto kStopPoll = std::chrono::milliseconds(50);
// How long Start waits for the view thread to set itself up.
constexpr auto kStartWait = std::chrono::milliseconds(4000);

} // namespace

std::unique_ptr<IGraphicsView> IGraphicsView::Create(IGraphics* graphics, AAX_NativeParent* parent, std::string* error)
{
    std::string ignored;
    if (!error)
        error = &ignored;
    if (!graphics || !parent)
    {
        *error = "no native parent";
        return nullptr;
    }
    switch (parent->kind)
    {
    case AAX_NativeParent::kOffscreen:
        if (!parent->pixels || parent->width <= 0 || parent->height <= 0 || parent->stride < parent->width)
        {
            *error = "offscreen parent without a usable pixel buffer";
            return nullptr;
        }
        {
            auto view = std::make_unique<IGraphicsOffscreen>(graphics, parent);
            view->ReportFailuresTo(parent);
            return view;
        }
    case AAX_NativeParent::kX11Window:
        if (parent->window == 0)
        {
            *error = "X11 parent without a window";
            return nullptr;
        }
        {
            auto view = std::make_unique<IGraphicsX11>(graphics, parent->display, parent->window);
            view->ReportFailuresTo(parent);
            return view;
        }
    }
    *error = "unknown kind of native parent";
    return nullptr;
}

bool IGraphicsView::Start()
{
    if (Running())
        return true;
    if (mAbandoned)
    {
        mError = "an earlier run of this view did not end";
        return false;
    }
    mStop.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(mEndLock);
        mEnded = false;
    }
    mError.clear();
    mPaintedOnce = false;
    mOpen = false;
    mFailed = false;
    std::future<bool> ready;
    try
    {
        mError.reserve(kErrorRoom);
        // Shared: a thread that is left behind still reports into it.
        auto started = std::make_shared<std::promise<bool>>();
        ready = started->get_future();
        mThread = std::thread(&IGraphicsView::Run, this, started);
    }
    catch (const std::system_error& e)
    {
        mError = "cannot start the view's thread: " + e.code().message();
        return false;
    }
    catch (const std::bad_alloc&)
    {
        mError = "not enough memory to start the view's thread";
        return false;
    }
    const bool answered = ready.wait_for(kStartWait) == std::future_status::ready;
    if (answered && ready.get())
        return true;
    // It failed, or its window system does not answer: it ends as a stopped view does.
    if (!EndThread())
        return false;
    if (!answered)
        mError = "the window system did not answer";
    return false;
}

bool IGraphicsView::Stop()
{
    if (!Running() || OnViewThread())
        return !mAbandoned;
    return EndThread();
}

bool IGraphicsView::EndThread()
{
    mStop.store(true, std::memory_order_release);
    Wake();
    // True once the thread ended; false once it went `idle` without progress, or kStopMost in all.
    const auto ended = [&](std::chrono::milliseconds idle)
    {
        uint64_t seen = mProgress.load(std::memory_order_relaxed);
        Clock::time_point lastProgress = Clock::now();
        const Clock::time_point giveUp = lastProgress + kStopMost;
        std::unique_lock<std::mutex> lock(mEndLock);
        while (!mEndSignal.wait_for(lock, kStopPoll, [&] { return mEnded; }))
        {
            const Clock::time_point now = Clock::now();
            if (const uint64_t progress = mProgress.load(std::memory_order_relaxed); progress != seen)
            {
                seen = progress;
                lastProgress = now;
            }
            if (now - lastProgress >= idle || now >= giveUp)
                return false;
        }
        return true;
    };
    if (!ended(kStopIdle))
    {
        Interrupt();
        if (!ended(kInterruptedIdle))
        {
            mThread.detach();
            mAbandoned = true;
            return false;
        }
    }
    mThread.join();
    mViewThread = std::thread::id();
    return true;
}

int IGraphicsView::RunPopupMenu(const IPopupMenu&, IRECT)
{
    return -1;
}

bool IGraphicsView::RunTextEntry(const std::string&, IRECT, int, std::string*)
{
    return false;
}

void IGraphicsView::Run(std::shared_ptr<std::promise<bool>> started)
{
    struct EndNote
    {
        IGraphicsView* view;
        ~EndNote()
        {
            std::lock_guard<std::mutex> lock(view->mEndLock);
            view->mEnded = true;
            view->mEndSignal.notify_all();
        }
    } endNote{this};
    mViewThread = std::this_thread::get_id();
    // For debuggers, top -H and tests.
    pthread_setname_np(pthread_self(), "ovelle-view");
    // Nothing may leave this thread: what stops it (out of memory in a paint or an event) ends
    // the view, told to the opener while it waits, or to the host once open.
    bool answered = false;
    try
    {
        std::string error;
        const bool ok = Setup(&error);
        mError = error;
        // The opener reads mError once the promise is set; nothing touches it afterwards.
        answered = true;
        mOpen = ok;
        started->set_value(ok);
        if (!ok)
            return;
        mStart = Clock::now();
        mTicks = 0;
        while (!StopRequested() && !mFailed)
        {
            Tick();
            NoteProgress();
            WaitUntil(NextDeadline());
        }
        Teardown();
    }
    catch (...)
    {
        char why[sizeof AAX_NativeParent::viewFailure];
        ovelle::DescribeFailure(why, sizeof why);
        // The host first: it has work to save while memory is short, and the teardown waits on
        // the window system.
        if (answered)
            ReportFailure(why);
        try
        {
            Teardown();
        }
        catch (...)
        {
        }
        if (answered)
            return;
        // Into the room made by Start: memory may still be short.
        try
        {
            mError = why;
        }
        catch (...)
        {
            mError.clear();
        }
        try
        {
            started->set_value(false);
        }
        catch (...)
        {
        }
    }
}

void IGraphicsView::FailOnLostConnection(const char* why) noexcept
{
    if (!mOpen || StopRequested())
        return;
    ReportFailure(why);
}

void IGraphicsView::ReportFailure(const char* why) noexcept
{
    // The host may be reading the first reason already.
    if (std::exchange(mFailed, true))
        return;
    AAX_NativeParent* parent = mReportTo;
    if (!parent)
        return;
    std::snprintf(parent->viewFailure, sizeof parent->viewFailure, "%s", why);
    parent->viewFailed.store(true, std::memory_order_release);
    parent->viewFailed.notify_all();
    if (parent->viewFailedFd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(parent->viewFailedFd, &byte, 1);
    }
}

bool IGraphicsView::Tick()
{
    IRECT r;
    if (!mPaintedOnce)
    {
        r = IRECT(0, 0, mGraphics->Width(), mGraphics->Height());
        mPaintedOnce = true;
    }
    else if (!mGraphics->IsDirty(&r))
    {
        return false;
    }
    const cairo_status_t status = mGraphics->PaintAll(r);
    // Static texts: the failure path may have no memory left.
    mFrameFault = status == CAIRO_STATUS_SUCCESS     ? nullptr
                  : status == CAIRO_STATUS_NO_MEMORY ? "not enough memory"
                                                     : cairo_status_to_string(status);
    mGraphics->FlushDrawing();
    r = IRECT(std::max(r.L, 0), std::max(r.T, 0), std::min(r.R, mGraphics->Width()),
              std::min(r.B, mGraphics->Height()));
    if (!r.Empty())
        Present(r);
    return true;
}

IGraphicsView::Clock::time_point IGraphicsView::NextDeadline()
{
    const long long fps = std::max(mGraphics->FPS(), 1);
    const auto at = [&](long long tick) { return mStart + std::chrono::nanoseconds(tick * 1000000000LL / fps); };
    ++mTicks;
    const Clock::time_point now = Clock::now();
    if (at(mTicks) <= now)
    {
        auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - mStart).count();
        mTicks = elapsed * fps / 1000000000LL + 1;
    }
    return at(mTicks);
}

bool IGraphicsOffscreen::Setup(std::string*)
{
    std::lock_guard<std::mutex> lock(mWaitLock);
    mWoken = false;
    return true;
}

void IGraphicsOffscreen::Present(IRECT r)
{
    if (const char* fault = FrameFault())
    {
        // Told once: the host may be reading the reason already.
        if (!mParent->frameBroken.load(std::memory_order_relaxed))
        {
            std::snprintf(mParent->frameFailure, sizeof mParent->frameFailure, "%s", fault);
            mParent->frameBroken.store(true, std::memory_order_release);
        }
        return;
    }
    const uint32_t* bits = mGraphics->BitmapBits();
    if (!bits)
        return;
    const int row = mGraphics->BitmapRowLength();
    const int right = std::min(r.R, int(mParent->width));
    const int bottom = std::min(r.B, int(mParent->height));
    {
        std::lock_guard<std::mutex> lock(mParent->lock);
        for (int y = r.T; y < bottom; ++y)
        {
            if (right <= r.L)
                break;
            const uint32_t* src = bits + size_t(y) * size_t(row) + size_t(r.L);
            uint32_t* dst = mParent->pixels + size_t(y) * size_t(mParent->stride) + size_t(r.L);
            for (int x = 0; x < right - r.L; ++x)
                dst[x] = src[x] & 0x00FFFFFFu;
        }
    }
    mParent->frames.fetch_add(1, std::memory_order_release);
    mParent->frames.notify_all();
}

void IGraphicsOffscreen::WaitUntil(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mWaitLock);
    mWaitSignal.wait_until(lock, deadline, [&] { return mWoken; });
}

void IGraphicsOffscreen::Wake()
{
    {
        std::lock_guard<std::mutex> lock(mWaitLock);
        mWoken = true;
    }
    mWaitSignal.notify_all();
}
