/*
 * Starts a coroutine body with a fresh stop token, first destroying any earlier run.
 */
#include "task_runner.h"

void TaskRunner::start(const Body &body, TaskDoneHandler onDone)
{
    m_task.reset();
    m_stop = StopSource();
    m_body = body;
    m_task = m_body(m_stop.get_token());
    m_task.start(std::move(onDone));
}
