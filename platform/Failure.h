#pragma once
// Failures of this program are exceptions that carry their own description, the
// text a user is shown when no handler deals with them.

#include <QString>
#include <stdexcept>

namespace Platform {

class Failure : public std::runtime_error
{
public:
    explicit Failure(const QString &description)
        : std::runtime_error(description.toStdString()), m_description(description)
    {}
    const QString &description() const noexcept { return m_description; }

private:
    QString m_description;
};

// The description of any failure, whatever its type.
inline QString describe(const std::exception &e)
{
    if (auto failure = dynamic_cast<const Failure *>(&e))
        return failure->description();
    return QString::fromLocal8Bit(e.what());
}

// Runs one step of a tolerant handler: a failing step is skipped silently and
// the handler goes on with its next step. Returns whether the step succeeded.
template<typename Step>
bool tolerant(Step &&step)
{
    try {
        step();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace Platform
