/* curl_peer: the per-file peer of the upload benchmark. libcurl posts each
 * file as the same kind of multipart form (web_sort and file1), one transfer
 * after another on one handle, with CURLOPT_FORBID_REUSE: every file gets a
 * connection of its own, as every upload of the engine does. The sink counts
 * its accepts, which shows it. Given two URLs it takes them in turn, file by
 * file, which spreads the work over two sink processes.
 * With --reuse it keeps the connection instead, to show that the sink would
 * let it (its accepts fall to one).
 * Prints the seconds of the whole run and the answers that held no "OK!".
 * Usage: curl_peer [--reuse] URL[,URL2] FILE... */

#include <curl/curl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct Answer
{
    char kept[256];
    size_t size;
};

static size_t keepAnswer(char *data, size_t size, size_t count, void *user)
{
    struct Answer *answer = user;
    size_t bytes = size * count;
    size_t room = sizeof answer->kept - 1 - answer->size;
    size_t take = bytes < room ? bytes : room;
    memcpy(answer->kept + answer->size, data, take);
    answer->size += take;
    answer->kept[answer->size] = 0;
    return bytes;
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char *argv[])
{
    long forbidReuse = 1;
    if (argc > 1 && strcmp(argv[1], "--reuse") == 0) {
        forbidReuse = 0;
        --argc;
        ++argv;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: curl_peer [--reuse] URL[,URL2] FILE...\n");
        return 2;
    }
    char *urls[2] = {argv[1], NULL};
    char *comma = strchr(argv[1], ',');
    if (comma) {
        *comma = 0;
        urls[1] = comma + 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *curl = curl_easy_init();
    struct curl_slist *headers = curl_slist_append(NULL, "Expect:");
    struct Answer answer;
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, forbidReuse);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);

    int refused = 0;
    const double start = now();
    for (int i = 2; i < argc; ++i) {
        curl_mime *form = curl_mime_init(curl);
        curl_mimepart *part = curl_mime_addpart(form);
        curl_mime_name(part, "web_sort");
        curl_mime_data(part, "", 0);
        part = curl_mime_addpart(form);
        curl_mime_name(part, "file1");
        curl_mime_filedata(part, argv[i]);
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
        curl_easy_setopt(curl, CURLOPT_URL, urls[urls[1] && (i % 2) ? 1 : 0]);
        answer.size = 0;
        answer.kept[0] = 0;
        const CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK || !strstr(answer.kept, "OK!")) {
            if (++refused <= 3)
                fprintf(stderr, "%s: %s\n", argv[i],
                        code != CURLE_OK ? curl_easy_strerror(code) : answer.kept);
        }
        curl_mime_free(form);
    }
    const double seconds = now() - start;
    printf("%d files in %.6f s, %d not answered OK!\n", argc - 2, seconds, refused);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    return refused == 0 ? 0 : 1;
}
