/* A playback PCM for tests, loaded by alsa-lib as the PCM type "kaltest"
 * (libasound_module_pcm_kaltest.so). Its configuration block sets what it
 * accepts and how it misbehaves:
 *
 *   formats "S16_LE S32_LE"   accepted sample formats (ALSA names, space separated)
 *   rate_min 8000             accepted rates
 *   rate_max 768000
 *   channels_min 1            accepted channel counts
 *   channels_max 8
 *   period_frames 0           when set, the only period size it grants (exact
 *                             with one channel count and formats of one width:
 *                             the plugin can only limit period bytes)
 *   busy_file "/path"         with busy_count K: the first K opens fail with
 *   busy_count 0              EBUSY, counted in that file (shared by processes)
 *   fail_after_periods 0      when set, writes fail with ENODEV once that many
 *                             periods were written since the open
 *   paced false               consume in real time (a timer) instead of at once
 *   stall_at 0                with paced: once that many frames were consumed
 *   stall_ms 0                since the open, consume nothing for stall_ms
 *                             (the device takes no more), then go on; once
 *                             per open
 *   file "/path"              append every written byte there
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#define MAX_FORMATS 16

typedef struct {
  snd_pcm_ioplug_t io;
  int paced;
  int fd;       /* eventfd (always writable) or timerfd (paced) */
  FILE *file;   /* capture, or NULL */
  unsigned int fail_after_periods;
  uint64_t written;   /* frames taken since the open */
  uint64_t since_prepare;  /* frames taken since the last prepare */
  uint64_t consumed;  /* frames consumed since the last prepare */
  struct timespec started;
  int running;
  uint64_t stall_at;       /* 0: never stalls */
  long stall_ms;
  int stall_state;         /* 0 waiting, 1 stalled, 2 over */
  uint64_t stall_mark;     /* consumed since the last prepare when the stall began */
  struct timespec stall_until;
  uint64_t before_prepare; /* frames consumed before the last prepare */
} kaltest_t;

static uint64_t elapsed_frames(const kaltest_t *k) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double seconds = (double)(now.tv_sec - k->started.tv_sec) + (double)(now.tv_nsec - k->started.tv_nsec) / 1e9;
  return seconds <= 0 ? 0 : (uint64_t)(seconds * k->io.rate);
}

static int reached(const struct timespec *when) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > when->tv_sec || (now.tv_sec == when->tv_sec && now.tv_nsec >= when->tv_nsec);
}

/* The clock starts again where the stall left it. */
static void end_stall(kaltest_t *k) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double back = (double)k->stall_mark / k->io.rate;
  const double at = (double)now.tv_sec + (double)now.tv_nsec / 1e9 - back;
  k->started.tv_sec = (time_t)at;
  k->started.tv_nsec = (long)((at - (double)k->started.tv_sec) * 1e9);
  k->stall_state = 2;
}

static void update_consumed(kaltest_t *k) {
  if (!k->paced) {
    k->consumed = k->since_prepare;
    return;
  }
  if (!k->running) return;
  if (k->stall_state == 1) {
    if (!reached(&k->stall_until)) return;
    end_stall(k);
  }
  const uint64_t frames = elapsed_frames(k);
  k->consumed = frames < k->since_prepare ? frames : k->since_prepare;
  if (k->stall_state == 0 && k->stall_at > 0 && k->before_prepare + k->consumed >= k->stall_at) {
    const uint64_t mark = k->stall_at > k->before_prepare ? k->stall_at - k->before_prepare : 0;
    if (k->consumed > mark) k->consumed = mark;
    k->stall_mark = k->consumed;
    k->stall_state = 1;
    clock_gettime(CLOCK_MONOTONIC, &k->stall_until);
    k->stall_until.tv_sec += k->stall_ms / 1000;
    k->stall_until.tv_nsec += (k->stall_ms % 1000) * 1000000L;
    if (k->stall_until.tv_nsec >= 1000000000L) {
      k->stall_until.tv_sec += 1;
      k->stall_until.tv_nsec -= 1000000000L;
    }
  }
}

static void arm_timer(kaltest_t *k, int on) {
  if (!k->paced) return;
  struct itimerspec spec;
  memset(&spec, 0, sizeof spec);
  if (on && k->io.rate > 0) {
    long ns = (long)((double)k->io.period_size * 1e9 / k->io.rate);
    if (ns < 1000000) ns = 1000000;
    spec.it_interval.tv_sec = ns / 1000000000;
    spec.it_interval.tv_nsec = ns % 1000000000;
    spec.it_value = spec.it_interval;
  }
  timerfd_settime(k->fd, 0, &spec, NULL);
}

static int kaltest_start(snd_pcm_ioplug_t *io) {
  kaltest_t *k = io->private_data;
  clock_gettime(CLOCK_MONOTONIC, &k->started);
  k->running = 1;
  arm_timer(k, 1);
  return 0;
}

static int kaltest_stop(snd_pcm_ioplug_t *io) {
  kaltest_t *k = io->private_data;
  update_consumed(k);
  k->running = 0;
  arm_timer(k, 0);
  return 0;
}

static int kaltest_prepare(snd_pcm_ioplug_t *io) {
  kaltest_t *k = io->private_data;
  if (k->stall_state == 1) k->stall_state = 2;
  k->before_prepare += k->consumed;
  k->running = 0;
  k->since_prepare = 0;
  k->consumed = 0;
  arm_timer(k, 0);
  return 0;
}

static snd_pcm_sframes_t kaltest_pointer(snd_pcm_ioplug_t *io) {
  kaltest_t *k = io->private_data;
  update_consumed(k);
  return (snd_pcm_sframes_t)k->consumed;
}

static snd_pcm_sframes_t kaltest_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                          snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  kaltest_t *k = io->private_data;
  if (k->fail_after_periods > 0 && k->written >= (uint64_t)k->fail_after_periods * io->period_size) return -ENODEV;
  if (k->file) {
    const char *base = (const char *)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
    fwrite(base, 1, (size_t)snd_pcm_frames_to_bytes(io->pcm, size), k->file);
    fflush(k->file);
  }
  k->written += size;
  k->since_prepare += size;
  update_consumed(k);
  return (snd_pcm_sframes_t)size;
}

static int kaltest_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds,
                                unsigned short *revents) {
  kaltest_t *k = io->private_data;
  (void)nfds;
  if (k->paced && (pfd[0].revents & POLLIN)) {
    uint64_t ticks;
    if (read(k->fd, &ticks, sizeof ticks) < 0) { /* nothing to take */ }
  }
  *revents = (pfd[0].revents & (POLLIN | POLLOUT)) ? POLLOUT : (pfd[0].revents & (POLLERR | POLLNVAL));
  return 0;
}

static int kaltest_close(snd_pcm_ioplug_t *io) {
  kaltest_t *k = io->private_data;
  if (k->file) fclose(k->file);
  close(k->fd);
  free(k);
  return 0;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = kaltest_start,
    .stop = kaltest_stop,
    .pointer = kaltest_pointer,
    .transfer = kaltest_transfer,
    .close = kaltest_close,
    .prepare = kaltest_prepare,
    .poll_revents = kaltest_poll_revents,
};

/* The first `count` opens answer EBUSY; the count lives in `path`. */
static int still_busy(const char *path, long count) {
  long seen = 0;
  FILE *f = fopen(path, "r");
  if (f) {
    if (fscanf(f, "%ld", &seen) != 1) seen = 0;
    fclose(f);
  }
  if (seen >= count) return 0;
  f = fopen(path, "w");
  if (f) {
    fprintf(f, "%ld\n", seen + 1);
    fclose(f);
  }
  return 1;
}

static int parse_formats(const char *text, unsigned int *out) {
  int n = 0;
  char copy[256];
  snprintf(copy, sizeof copy, "%s", text);
  for (char *save = NULL, *word = strtok_r(copy, " ,", &save); word && n < MAX_FORMATS;
       word = strtok_r(NULL, " ,", &save)) {
    const snd_pcm_format_t f = snd_pcm_format_value(word);
    if (f == SND_PCM_FORMAT_UNKNOWN) return -EINVAL;
    out[n++] = (unsigned int)f;
  }
  return n;
}

SND_PCM_PLUGIN_DEFINE_FUNC(kaltest) {
  (void)root;
  const char *formats_text = "S16_LE S32_LE";
  const char *busy_file = NULL;
  const char *file = NULL;
  long rate_min = 8000, rate_max = 768000, channels_min = 1, channels_max = 8;
  long period_frames = 0, busy_count = 0, fail_after = 0, stall_at = 0, stall_ms = 0;
  int paced = 0;

  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t *n = snd_config_iterator_entry(i);
    const char *id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
    int err = 0;
    if (!strcmp(id, "formats")) err = snd_config_get_string(n, &formats_text);
    else if (!strcmp(id, "busy_file")) err = snd_config_get_string(n, &busy_file);
    else if (!strcmp(id, "file")) err = snd_config_get_string(n, &file);
    else if (!strcmp(id, "rate_min")) err = snd_config_get_integer(n, &rate_min);
    else if (!strcmp(id, "rate_max")) err = snd_config_get_integer(n, &rate_max);
    else if (!strcmp(id, "channels_min")) err = snd_config_get_integer(n, &channels_min);
    else if (!strcmp(id, "channels_max")) err = snd_config_get_integer(n, &channels_max);
    else if (!strcmp(id, "period_frames")) err = snd_config_get_integer(n, &period_frames);
    else if (!strcmp(id, "busy_count")) err = snd_config_get_integer(n, &busy_count);
    else if (!strcmp(id, "fail_after_periods")) err = snd_config_get_integer(n, &fail_after);
    else if (!strcmp(id, "stall_at")) err = snd_config_get_integer(n, &stall_at);
    else if (!strcmp(id, "stall_ms")) err = snd_config_get_integer(n, &stall_ms);
    else if (!strcmp(id, "paced")) {
      paced = snd_config_get_bool(n);
      err = paced;
    }
    else {
      SNDERR("kaltest: unknown field %s", id);
      return -EINVAL;
    }
    if (err < 0) {
      SNDERR("kaltest: bad value for %s", id);
      return -EINVAL;
    }
  }
  if (stream != SND_PCM_STREAM_PLAYBACK) return -ENOTSUP;

  unsigned int formats[MAX_FORMATS];
  const int format_count = parse_formats(formats_text, formats);
  if (format_count <= 0) return -EINVAL;
  if (busy_file && busy_count > 0 && still_busy(busy_file, busy_count)) return -EBUSY;

  kaltest_t *k = calloc(1, sizeof *k);
  if (!k) return -ENOMEM;
  k->paced = paced;
  k->fail_after_periods = fail_after > 0 ? (unsigned int)fail_after : 0;
  k->stall_at = stall_at > 0 && stall_ms > 0 ? (uint64_t)stall_at : 0;
  k->stall_ms = stall_ms;
  k->fd = paced ? timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC) : eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (k->fd < 0) {
    free(k);
    return -errno;
  }
  if (file && !(k->file = fopen(file, "ab"))) {
    const int err = -errno;
    close(k->fd);
    free(k);
    return err;
  }

  k->io.version = SND_PCM_IOPLUG_VERSION;
  k->io.name = "Kalvestra test PCM";
  k->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
  k->io.poll_fd = k->fd;
  k->io.poll_events = paced ? POLLIN : POLLOUT;
  k->io.mmap_rw = 0;
  k->io.callback = &callbacks;
  k->io.private_data = k;

  int err = snd_pcm_ioplug_create(&k->io, name, stream, mode);
  if (err < 0) {
    if (k->file) fclose(k->file);
    close(k->fd);
    free(k);
    return err;
  }

  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  err = snd_pcm_ioplug_set_param_list(&k->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
  if (err >= 0) err = snd_pcm_ioplug_set_param_list(&k->io, SND_PCM_IOPLUG_HW_FORMAT, (unsigned)format_count, formats);
  if (err >= 0)
    err = snd_pcm_ioplug_set_param_minmax(&k->io, SND_PCM_IOPLUG_HW_CHANNELS, (unsigned)channels_min,
                                          (unsigned)channels_max);
  if (err >= 0)
    err = snd_pcm_ioplug_set_param_minmax(&k->io, SND_PCM_IOPLUG_HW_RATE, (unsigned)rate_min, (unsigned)rate_max);
  if (err >= 0 && period_frames > 0) {
    /* Period bytes for every accepted format and channel count. */
    unsigned int bytes[256];
    unsigned int n = 0;
    for (int f = 0; f < format_count; ++f) {
      const int width = snd_pcm_format_physical_width((snd_pcm_format_t)formats[f]);
      for (long c = channels_min; c <= channels_max && n < 256; ++c) {
        const unsigned int b = (unsigned int)(period_frames * c * width / 8);
        unsigned int j = 0;
        while (j < n && bytes[j] != b) ++j;
        if (j == n) bytes[n++] = b;
      }
    }
    /* The list must be sorted. */
    for (unsigned int a = 1; a < n; ++a)
      for (unsigned int b = a; b > 0 && bytes[b - 1] > bytes[b]; --b) {
        const unsigned int t = bytes[b];
        bytes[b] = bytes[b - 1];
        bytes[b - 1] = t;
      }
    err = snd_pcm_ioplug_set_param_list(&k->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, n, bytes);
  } else if (err >= 0) {
    err = snd_pcm_ioplug_set_param_minmax(&k->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 4 << 20);
  }
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(&k->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128, 32 << 20);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(&k->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
  if (err < 0) {
    snd_pcm_ioplug_delete(&k->io);
    return err;
  }
  *pcmp = k->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(kaltest);
