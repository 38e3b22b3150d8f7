/*
 * Takes the place of the real tool runner, so tasks can be tested without starting a process.
 * Results planned with answer() are looked up by run() under the command's text, and a test reads
 * the recorded commands afterwards. The mutex guards the answers and both records, as tasks may
 * run on a pool thread; version and onRun lie outside it and are to be set before such a run
 * begins.
 */
#pragma once

#include "DriverToolRunner.h"

#include <QFileInfo>

#include <atomic>
#include <functional>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

// Answers tool runs with canned output and records every run as
// "<file name> <arguments>", in order. Runs nobody planned succeed silently.
class FakeToolRunner : public DriverToolRunner {
public:
    // A second answer for the same call replaces the first.
    void answer(const QString& call, Run run)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers[call] = std::move(run);
    }
    static Run output(const char* text, int exitCode = 0)
    {
        Run r;
        r.started = true;
        r.finished = true;
        r.exitCode = exitCode;
        r.output = text;
        return r;
    }
    std::vector<QString> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    std::vector<QString> programs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_programs;
    }

    Run run(const QString& program, const QStringList& arguments, int) override
    {
        // Trimming drops the space left when there are no arguments, so a script's key is its bare
        // file name.
        const QString call = (QFileInfo(program).fileName() + ' ' + arguments.join(' ')).trimmed();
        Run r = output("");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(call);
            m_programs.push_back(program);
            const auto it = m_answers.find(call);
            if (it != m_answers.end())
                r = it->second;
        }
        // Called with the mutex released, so the hook may call answer(); the result in hand stays
        // as it was.
        if (onRun)
            onRun(call);
        return r;
    }
    bool isServiceInstalled(const QString&) override { return serviceInstalled; }
    bool hasRegistryValue(const QString&, const QString&) override { return registryValue; }
    std::pair<int, int> windowsVersion() override { return version; }

    std::atomic<bool> serviceInstalled{false};
    std::atomic<bool> registryValue{false};
    std::pair<int, int> version{10, 0};
    std::function<void(const QString&)> onRun;

private:
    mutable std::mutex m_mutex;
    std::map<QString, Run> m_answers;
    std::vector<QString> m_calls;
    std::vector<QString> m_programs;
};
