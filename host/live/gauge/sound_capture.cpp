/*
 * CINTERFACE makes dsound.h declare the C form of the interfaces, a struct holding lpVtbl, which
 * the objects below fill with their own function tables.
 */
#define CINTERFACE
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include "sound_capture.h"

#include <algorithm>
#include <cstring>

#include "import_slot.h"

namespace host::live {

namespace {

// ---------------------------------------------------------------------------
// The objects: each embeds its interface first, and may stand in front of
// the real object of the machine's DirectSound.
// ---------------------------------------------------------------------------
struct CaptureBuffer {
    // iface must stay the first member: buffer_of casts the interface pointer straight back to the
    // whole object. references starts at 1 for the pointer handed out by CreateSoundBuffer.
    IDirectSoundBuffer iface;
    LONG references = 1;
    // number comes from next_buffer_number and names this buffer in every event it sends.
    int number = 0;
    std::string format;  // WAVEFORMATEX and its extra bytes
    // Set at creation to the format's nAvgBytesPerSec, or 1 when that is zero; advance uses it to
    // turn elapsed time into bytes.
    std::uint32_t bytes_per_second = 1;
    std::vector<std::uint8_t> samples;
    DWORD position = 0;
    bool playing = false;
    bool looping = false;
    DWORD started = 0;  // GetTickCount at the latest Play
    // These remember the latest Lock, so that Unlock can copy that region to the real buffer.
    DWORD locked_offset = 0, locked_bytes = 0;
    // This stays null unless device output was asked for and the real device made a matching
    // buffer.
    IDirectSoundBuffer* real = nullptr;
};

struct CaptureDevice {
    IDirectSound iface;
    LONG references = 1;
    IDirectSound* real = nullptr;
};

CaptureBuffer* buffer_of(IDirectSoundBuffer* iface) { return reinterpret_cast<CaptureBuffer*>(iface); }
CaptureDevice* device_of(IDirectSound* iface) { return reinterpret_cast<CaptureDevice*>(iface); }

// After creation, format is always at least sizeof(WAVEFORMATEX) bytes, so this read stays inside
// it.
const WAVEFORMATEX& format_of(const CaptureBuffer& buffer) {
    return *reinterpret_cast<const WAVEFORMATEX*>(buffer.format.data());
}

// The wav field is left empty; only buffer_play fills it.
SoundEvent event_of(const CaptureBuffer& buffer, const char* action) {
    SoundEvent event;
    event.action = action;
    event.buffer = buffer.number;
    event.looping = buffer.looping;
    event.position = buffer.position;
    event.channels = format_of(buffer).nChannels;
    event.rate = format_of(buffer).nSamplesPerSec;
    event.bits = format_of(buffer).wBitsPerSample;
    return event;
}

// Without a device behind it, a buffer plays for as long as its samples
// last at the format's rate; looping buffers play until stopped.
void advance(CaptureBuffer& buffer) {
    // Played bytes are elapsed milliseconds × bytes per second / 1000; at 176400 B/s, 500 ms is
    // 88200 bytes. A looping buffer wraps its position modulo the buffer size and restarts its
    // clock. A one-shot buffer keeps its position and start time until the total passes the end,
    // then stops at 0.
    if (!buffer.playing || buffer.samples.empty()) return;
    unsigned long long played = static_cast<unsigned long long>(GetTickCount() - buffer.started) *
                                buffer.bytes_per_second / 1000;
    unsigned long long at = buffer.position + played;
    if (buffer.looping) {
        buffer.position = static_cast<DWORD>(at % buffer.samples.size());
        buffer.started = GetTickCount();
    } else if (at >= buffer.samples.size()) {
        buffer.position = 0;
        buffer.playing = false;
    }
}

// ---- IDirectSoundBuffer ----
HRESULT WINAPI buffer_query_interface(IDirectSoundBuffer*, REFIID, void** object) {
    // No other interface is offered, and the out pointer is nulled as COM expects.
    if (object) *object = nullptr;
    return E_NOINTERFACE;
}

ULONG WINAPI buffer_add_ref(IDirectSoundBuffer* iface) { return static_cast<ULONG>(++buffer_of(iface)->references); }

// Calls after the count reached zero do nothing. The last release sends a "release" event,
// releases the real buffer, and deletes the object made with new in device_create_sound_buffer.
ULONG WINAPI buffer_release(IDirectSoundBuffer* iface) {
    CaptureBuffer* buffer = buffer_of(iface);
    if (buffer->references <= 0) return 0;
    LONG left = --buffer->references;
    if (left == 0) {
        SoundCapture::instance().add(event_of(*buffer, "release"));
        if (buffer->real) buffer->real->lpVtbl->Release(buffer->real);
        delete buffer;
    }
    return static_cast<ULONG>(left);
}

HRESULT WINAPI buffer_get_caps(IDirectSoundBuffer* iface, LPDSBCAPS caps) {
    CaptureBuffer* buffer = buffer_of(iface);
    if (!caps || caps->dwSize < sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    caps->dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    // The buffer size reported is the size of its own copy of the samples.
    caps->dwBufferBytes = static_cast<DWORD>(buffer->samples.size());
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
}

HRESULT WINAPI buffer_get_current_position(IDirectSoundBuffer* iface, LPDWORD play, LPDWORD write) {
    CaptureBuffer* buffer = buffer_of(iface);
    // Both the play and the write cursor report the simulated position.
    advance(*buffer);
    if (play) *play = buffer->position;
    if (write) *write = buffer->position;
    return DS_OK;
}

HRESULT WINAPI buffer_get_format(IDirectSoundBuffer* iface, LPWAVEFORMATEX format, DWORD size, LPDWORD written) {
    CaptureBuffer* buffer = buffer_of(iface);
    // written always gets the full size. With no format pointer, the call is a size query and
    // needs written; the copy is cut to the caller's size.
    DWORD whole = static_cast<DWORD>(buffer->format.size());
    if (written) *written = whole;
    if (!format) return written ? DS_OK : DSERR_INVALIDPARAM;
    std::memcpy(format, buffer->format.data(), std::min(size, whole));
    return DS_OK;
}

HRESULT WINAPI buffer_get_volume(IDirectSoundBuffer*, LPLONG volume) {
    if (!volume) return DSERR_INVALIDPARAM;
    *volume = 0;
    return DS_OK;
}

HRESULT WINAPI buffer_get_pan(IDirectSoundBuffer*, LPLONG pan) {
    if (!pan) return DSERR_INVALIDPARAM;
    *pan = 0;
    return DS_OK;
}

HRESULT WINAPI buffer_get_frequency(IDirectSoundBuffer* iface, LPDWORD frequency) {
    if (!frequency) return DSERR_INVALIDPARAM;
    *frequency = format_of(*buffer_of(iface)).nSamplesPerSec;
    return DS_OK;
}

HRESULT WINAPI buffer_get_status(IDirectSoundBuffer* iface, LPDWORD status) {
    CaptureBuffer* buffer = buffer_of(iface);
    if (!status) return DSERR_INVALIDPARAM;
    // advance runs first, so a one-shot buffer that has run out reads as stopped.
    advance(*buffer);
    *status = (buffer->playing ? DSBSTATUS_PLAYING : 0) | (buffer->playing && buffer->looping ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
}

HRESULT WINAPI buffer_initialize(IDirectSoundBuffer*, LPDIRECTSOUND, LPCDSBUFFERDESC) {
    return DSERR_ALREADYINITIALIZED;
}

HRESULT WINAPI buffer_lock(IDirectSoundBuffer* iface, DWORD offset, DWORD bytes, LPVOID* first, LPDWORD first_bytes,
                           LPVOID* second, LPDWORD second_bytes, DWORD flags) {
    CaptureBuffer* buffer = buffer_of(iface);
    DWORD size = static_cast<DWORD>(buffer->samples.size());
    // DSBLOCK_ENTIREBUFFER overrides the offset and size given.
    if (flags & DSBLOCK_ENTIREBUFFER) {
        offset = 0;
        bytes = size;
    }
    if (!first || !first_bytes || offset >= size || bytes > size || bytes == 0) return DSERR_INVALIDPARAM;
    // A region past the end goes on at the start, as in a ring.
    DWORD head = std::min(bytes, size - offset);
    *first = buffer->samples.data() + offset;
    *first_bytes = head;
    if (second) *second = bytes > head ? buffer->samples.data() : nullptr;
    if (second_bytes) *second_bytes = bytes - head;
    if (!second && bytes > head) *first_bytes = head;
    buffer->locked_offset = offset;
    buffer->locked_bytes = bytes;
    return DS_OK;
}

// The samples written go on to the real buffer as they are unlocked.
HRESULT WINAPI buffer_unlock(IDirectSoundBuffer* iface, LPVOID, DWORD, LPVOID, DWORD) {
    // The pointers passed are ignored. The region saved by Lock is copied from samples, modulo the
    // size so it wraps, into the real buffer. Clearing locked_bytes keeps a second Unlock from
    // copying again.
    CaptureBuffer* buffer = buffer_of(iface);
    if (!buffer->real || !buffer->locked_bytes) return DS_OK;
    void* first = nullptr;
    void* second = nullptr;
    DWORD first_bytes = 0, second_bytes = 0;
    IDirectSoundBuffer* real = buffer->real;
    if (SUCCEEDED(real->lpVtbl->Lock(real, buffer->locked_offset, buffer->locked_bytes, &first, &first_bytes, &second,
                                     &second_bytes, 0))) {
        std::size_t size = buffer->samples.size();
        for (DWORD i = 0; i < first_bytes; ++i)
            static_cast<std::uint8_t*>(first)[i] = buffer->samples[(buffer->locked_offset + i) % size];
        for (DWORD i = 0; i < second_bytes; ++i)
            static_cast<std::uint8_t*>(second)[i] = buffer->samples[(buffer->locked_offset + first_bytes + i) % size];
        real->lpVtbl->Unlock(real, first, first_bytes, second, second_bytes);
    }
    buffer->locked_bytes = 0;
    return DS_OK;
}

HRESULT WINAPI buffer_play(IDirectSoundBuffer* iface, DWORD reserved, DWORD priority, DWORD flags) {
    CaptureBuffer* buffer = buffer_of(iface);
    // advance settles the position before playing restarts the clock.
    advance(*buffer);
    buffer->playing = true;
    buffer->looping = (flags & DSBPLAY_LOOPING) != 0;
    buffer->started = GetTickCount();
    SoundEvent event = event_of(*buffer, "play");
    std::size_t from = std::min<std::size_t>(buffer->position, buffer->samples.size());
    // A looping sound is sent whole; the page loops it from the position.
    if (buffer->looping) from = 0;
    // A one-shot buffer of 1000 bytes at position 400 sends a WAV of its last 600 bytes.
    event.wav = wav_file(buffer->format, buffer->samples.data() + from, buffer->samples.size() - from);
    SoundCapture::instance().add(std::move(event));
    // DS_OK is returned whatever the real Play returns.
    if (buffer->real) buffer->real->lpVtbl->Play(buffer->real, reserved, priority, flags);
    return DS_OK;
}

HRESULT WINAPI buffer_set_current_position(IDirectSoundBuffer* iface, DWORD position) {
    CaptureBuffer* buffer = buffer_of(iface);
    // Positions outside the samples are refused. The clock restarts so advance measures from the
    // new position.
    if (position >= buffer->samples.size()) return DSERR_INVALIDPARAM;
    advance(*buffer);
    buffer->position = position;
    buffer->started = GetTickCount();
    SoundCapture::instance().add(event_of(*buffer, "position"));
    if (buffer->real) buffer->real->lpVtbl->SetCurrentPosition(buffer->real, position);
    return DS_OK;
}

// The format is fixed when the buffer is created.
HRESULT WINAPI buffer_set_format(IDirectSoundBuffer*, LPCWAVEFORMATEX) { return DSERR_INVALIDCALL; }

// Volume, pan and frequency only go on to the real buffer; no event records them.
HRESULT WINAPI buffer_set_volume(IDirectSoundBuffer* iface, LONG volume) {
    CaptureBuffer* buffer = buffer_of(iface);
    if (buffer->real) buffer->real->lpVtbl->SetVolume(buffer->real, volume);
    return DS_OK;
}

HRESULT WINAPI buffer_set_pan(IDirectSoundBuffer* iface, LONG pan) {
    CaptureBuffer* buffer = buffer_of(iface);
    if (buffer->real) buffer->real->lpVtbl->SetPan(buffer->real, pan);
    return DS_OK;
}

HRESULT WINAPI buffer_set_frequency(IDirectSoundBuffer* iface, DWORD frequency) {
    CaptureBuffer* buffer = buffer_of(iface);
    if (buffer->real) buffer->real->lpVtbl->SetFrequency(buffer->real, frequency);
    return DS_OK;
}

HRESULT WINAPI buffer_stop(IDirectSoundBuffer* iface) {
    CaptureBuffer* buffer = buffer_of(iface);
    // advance runs while the buffer still plays, so the "stop" event carries the position reached.
    advance(*buffer);
    buffer->playing = false;
    SoundCapture::instance().add(event_of(*buffer, "stop"));
    if (buffer->real) buffer->real->lpVtbl->Stop(buffer->real);
    return DS_OK;
}

HRESULT WINAPI buffer_restore(IDirectSoundBuffer*) { return DS_OK; }

// These entries follow the order of IDirectSoundBufferVtbl's members, which callers index by
// position.
const IDirectSoundBufferVtbl buffer_methods = {
    buffer_query_interface, buffer_add_ref,         buffer_release,     buffer_get_caps,
    buffer_get_current_position, buffer_get_format, buffer_get_volume,  buffer_get_pan,
    buffer_get_frequency,   buffer_get_status,      buffer_initialize,  buffer_lock,
    buffer_play,            buffer_set_current_position, buffer_set_format, buffer_set_volume,
    buffer_set_pan,         buffer_set_frequency,   buffer_stop,        buffer_unlock,
    buffer_restore,
};

// ---- IDirectSound ----
HRESULT WINAPI device_query_interface(IDirectSound*, REFIID, void** object) {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
}

ULONG WINAPI device_add_ref(IDirectSound* iface) { return static_cast<ULONG>(++device_of(iface)->references); }

// Like buffer_release, this ignores calls at zero. The last release releases the real device and
// deletes the object.
ULONG WINAPI device_release(IDirectSound* iface) {
    CaptureDevice* device = device_of(iface);
    if (device->references <= 0) return 0;
    LONG left = --device->references;
    if (left == 0) {
        if (device->real) device->real->lpVtbl->Release(device->real);
        delete device;
    }
    return static_cast<ULONG>(left);
}

HRESULT WINAPI device_create_sound_buffer(IDirectSound* iface, LPCDSBUFFERDESC description, LPLPDIRECTSOUNDBUFFER out,
                                          IUnknown* outer) {
    CaptureDevice* device = device_of(iface);
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    // Aggregation, primary buffers, a missing format, sizes of 0 or over 64 MiB (64u << 20), and
    // unknown description sizes are all refused.
    if (!description || outer || (description->dwFlags & DSBCAPS_PRIMARYBUFFER) || !description->lpwfxFormat ||
        description->dwBufferBytes == 0 || description->dwBufferBytes > 64u << 20 ||
        (description->dwSize != sizeof(DSBUFFERDESC1) && description->dwSize != sizeof(DSBUFFERDESC)))
        return DSERR_INVALIDPARAM;
    const WAVEFORMATEX* format = description->lpwfxFormat;
    auto* buffer = new CaptureBuffer{};
    buffer->iface.lpVtbl = const_cast<IDirectSoundBufferVtbl*>(&buffer_methods);
    buffer->number = SoundCapture::instance().next_buffer_number();
    // A PCM format may be a bare WAVEFORMAT of 16 bytes without cbSize.
    std::size_t format_size = sizeof(WAVEFORMATEX) + (format->wFormatTag == WAVE_FORMAT_PCM ? 0 : format->cbSize);
    buffer->format.assign(reinterpret_cast<const char*>(format), format->wFormatTag == WAVE_FORMAT_PCM ? 16 : format_size);
    buffer->format.resize(format_size, '\0');
    if (format->wFormatTag == WAVE_FORMAT_PCM) reinterpret_cast<WAVEFORMATEX*>(buffer->format.data())->cbSize = 0;
    buffer->bytes_per_second = format->nAvgBytesPerSec ? format->nAvgBytesPerSec : 1;
    buffer->samples.assign(description->dwBufferBytes, 0);
    // If the real device cannot make the buffer, the buffer still works, with capture only.
    if (device->real &&
        FAILED(device->real->lpVtbl->CreateSoundBuffer(device->real, description, &buffer->real, nullptr)))
        buffer->real = nullptr;
    SoundCapture::instance().add(event_of(*buffer, "create"));
    *out = &buffer->iface;
    return DS_OK;
}

HRESULT WINAPI device_get_caps(IDirectSound* iface, LPDSCAPS caps) {
    CaptureDevice* device = device_of(iface);
    // With a real device its caps are returned; without one, the caller's caps are zeroed except
    // dwSize.
    if (device->real) return device->real->lpVtbl->GetCaps(device->real, caps);
    if (!caps || caps->dwSize < sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    DWORD size = caps->dwSize;
    std::memset(caps, 0, size);
    caps->dwSize = size;
    return DS_OK;
}

// Duplicating a buffer is not supported.
HRESULT WINAPI device_duplicate_sound_buffer(IDirectSound*, LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER out) {
    if (out) *out = nullptr;
    return DSERR_INVALIDCALL;
}

HRESULT WINAPI device_set_cooperative_level(IDirectSound* iface, HWND window, DWORD level) {
    CaptureDevice* device = device_of(iface);
    // A null window becomes the desktop window for the real device, and the result is ignored.
    if (device->real) device->real->lpVtbl->SetCooperativeLevel(device->real, window ? window : GetDesktopWindow(), level);
    return DS_OK;
}

HRESULT WINAPI device_compact(IDirectSound*) { return DS_OK; }

HRESULT WINAPI device_get_speaker_config(IDirectSound*, LPDWORD config) {
    if (!config) return DSERR_INVALIDPARAM;
    *config = DSSPEAKER_STEREO;
    return DS_OK;
}

HRESULT WINAPI device_set_speaker_config(IDirectSound* iface, DWORD config) {
    CaptureDevice* device = device_of(iface);
    if (device->real) device->real->lpVtbl->SetSpeakerConfig(device->real, config);
    return DS_OK;
}

HRESULT WINAPI device_initialize(IDirectSound*, LPCGUID) { return DSERR_ALREADYINITIALIZED; }

const IDirectSoundVtbl device_methods = {
    device_query_interface,  device_add_ref,       device_release,
    device_create_sound_buffer, device_get_caps,   device_duplicate_sound_buffer,
    device_set_cooperative_level, device_compact,  device_get_speaker_config,
    device_set_speaker_config, device_initialize,
};

HRESULT WINAPI capture_direct_sound_create(const GUID* guid, void** out, void* outer) {
    // Aggregation is refused. A real device is made only when device output is on and attach
    // captured the original routine; if it fails, the device runs as capture only.
    if (!out || outer) return DSERR_INVALIDPARAM;
    auto* device = new CaptureDevice{};
    device->iface.lpVtbl = const_cast<IDirectSoundVtbl*>(&device_methods);
    SoundCapture& capture = SoundCapture::instance();
    if (capture.device_output() && capture.real_create()) {
        void* real = nullptr;
        if (SUCCEEDED(capture.real_create()(guid, &real, nullptr))) device->real = static_cast<IDirectSound*>(real);
    }
    *out = &device->iface;
    return DS_OK;
}

}  // namespace

// A function-local static, made on first use and shared by every object in this file.
SoundCapture& SoundCapture::instance() {
    static SoundCapture capture;
    return capture;
}

bool SoundCapture::attach(HMODULE module) {
    // DirectSoundCreate is dsound.dll's ordinal 1.
    DWORD* slot = import_slot(module, "dsound.dll", "DirectSoundCreate", 1);
    if (!slot) return false;
    void* own = reinterpret_cast<void*>(&capture_direct_sound_create);
    void* previous = replace_import(slot, own);
    if (!previous) return false;
    // When the slot already holds the capture routine, as on a second attach, real_create_ keeps
    // the earlier original. Otherwise the real routine would call the capture routine again.
    if (previous != own) real_create_ = reinterpret_cast<CreateRoutine>(previous);
    return true;
}

// mutex_ is shared with take_events, so events can be added while the session drains them.
void SoundCapture::add(SoundEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<SoundEvent> SoundCapture::take_events() {
    std::lock_guard lock(mutex_);
    // The swap hands back every pending event and leaves the list empty for the next answer.
    std::vector<SoundEvent> taken;
    taken.swap(events_);
    return taken;
}

// The file is "RIFF", its size, "WAVE", a "fmt " chunk and a "data" chunk, each chunk padded to an
// even length.
std::string wav_file(const std::string& format, const std::uint8_t* samples, std::size_t size) {
    std::string file;
    auto word = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file += static_cast<char>(value >> (8 * i));
    };
    std::size_t format_size = format.size() + (format.size() & 1);
    file += "RIFF";
    // This size is a first estimate, overwritten below from the bytes actually written.
    word(static_cast<std::uint32_t>(4 + 8 + format_size + 8 + size + (size & 1)));
    file += "WAVE";
    file += "fmt ";
    // A PCM format is written as the 16-byte form every reader knows.
    const auto* header = reinterpret_cast<const WAVEFORMATEX*>(format.data());
    bool pcm = format.size() >= 16 && header->wFormatTag == WAVE_FORMAT_PCM;
    std::string body = pcm ? format.substr(0, 16) : format;
    if (body.size() & 1) body += '\0';
    word(static_cast<std::uint32_t>(body.size()));
    file += body;
    file += "data";
    word(static_cast<std::uint32_t>(size));
    file.append(reinterpret_cast<const char*>(samples), size);
    if (size & 1) file += '\0';
    // The RIFF size follows what was written.
    std::uint32_t riff = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<char>(riff >> (8 * i));
    return file;
}

}  // namespace host::live
