#pragma once
// Answers the kit's interactive requests (popup menus, the value text field, file dialogs)
// without a screen: each request is recorded and answered from a queue that a test or the host
// command fills. An empty queue answers "dismissed" / "cancelled".
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/iplug/IGraphicsTypes.h"

class IHeadlessResponder
{
public:
    struct PopupRequest
    {
        std::vector<std::string> entries;
        std::vector<int> flags; // IPopupMenu item flags, one per entry
        IRECT anchor;
    };
    struct TextEntryRequest
    {
        std::string prefill;
        IRECT box;
        int maxChars = 0;
    };
    struct FileRequest
    {
        int action = 0; // 1 save, 0 open
        std::string folder;
        std::string proposedName;
        std::string extensions;
    };

    // Answers, used in the order queued.
    void QueuePopupPick(int index)
    {
        Lock l(mLock);
        mPopupAnswers.push_back(index);
    }
    void QueuePopupDismiss()
    {
        Lock l(mLock);
        mPopupAnswers.push_back(std::nullopt);
    }
    void QueueText(const std::string& text)
    {
        Lock l(mLock);
        mTextAnswers.push_back(text);
    }
    void QueueTextCancel()
    {
        Lock l(mLock);
        mTextAnswers.push_back(std::nullopt);
    }
    void QueueFile(const std::string& path)
    {
        Lock l(mLock);
        mFileAnswers.push_back(path);
    }
    void QueueFileCancel()
    {
        Lock l(mLock);
        mFileAnswers.push_back(std::nullopt);
    }

    // Requests seen so far.
    std::vector<PopupRequest> Popups() const
    {
        Lock l(mLock);
        return mPopups;
    }
    std::vector<TextEntryRequest> TextEntries() const
    {
        Lock l(mLock);
        return mTextEntries;
    }
    std::vector<FileRequest> Files() const
    {
        Lock l(mLock);
        return mFiles;
    }

    // Used by the graphics host.
    std::optional<int> AnswerPopup(const PopupRequest& request)
    {
        Lock l(mLock);
        mPopups.push_back(request);
        return Next(mPopupAnswers);
    }
    std::optional<std::string> AnswerTextEntry(const TextEntryRequest& request)
    {
        Lock l(mLock);
        mTextEntries.push_back(request);
        return Next(mTextAnswers);
    }
    std::optional<std::string> AnswerFile(const FileRequest& request)
    {
        Lock l(mLock);
        mFiles.push_back(request);
        return Next(mFileAnswers);
    }

private:
    using Lock = std::lock_guard<std::mutex>;

    template <class T>
    static std::optional<T> Next(std::deque<std::optional<T>>& answers)
    {
        if (answers.empty())
            return std::nullopt;
        std::optional<T> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    mutable std::mutex mLock;
    std::deque<std::optional<int>> mPopupAnswers;
    std::deque<std::optional<std::string>> mTextAnswers;
    std::deque<std::optional<std::string>> mFileAnswers;
    std::vector<PopupRequest> mPopups;
    std::vector<TextEntryRequest> mTextEntries;
    std::vector<FileRequest> mFiles;
};
