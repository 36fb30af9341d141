#pragma once
// Takes a fuzzer's bytes apart into the values a target needs. Every read
// succeeds: past the end it gives zeros and empty texts, so any input is a case.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_at >= m_size; }
    size_t remaining() const { return m_size - m_at; }

    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t word() { return uint16_t(byte() | (byte() << 8)); }
    // a number in [0, bound)
    size_t below(size_t bound) { return bound == 0 ? 0 : word() % bound; }

    // up to `max` raw bytes; the length comes first
    QByteArray bytes(size_t max)
    {
        const size_t n = std::min<size_t>(below(max + 1), remaining());
        QByteArray out(reinterpret_cast<const char *>(m_data + m_at), qsizetype(n));
        m_at += n;
        return out;
    }
    QByteArray rest()
    {
        QByteArray out(reinterpret_cast<const char *>(m_data + m_at), qsizetype(remaining()));
        m_at = m_size;
        return out;
    }
    // up to `max` UTF-16 units, any value: lone surrogates and NUL included
    QString text(size_t max)
    {
        const size_t n = below(max + 1);
        QString out;
        for (size_t i = 0; i < n && !empty(); ++i)
            out += QChar(char16_t(word()));
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A failed property: print what differs and abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition, ...)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fprintf(stderr, "\n");                                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

inline QByteArray fuzzShow(const QString &text)
{
    return text.toUtf8().toPercentEncoding(" /:.,;=<>'\"&#");
}
inline QByteArray fuzzShow(const QByteArray &bytes)
{
    return bytes.toPercentEncoding(" /:.,;=<>'\"&#");
}
