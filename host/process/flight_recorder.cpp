#include "flight_recorder.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace host {

const char* call_kind_name(CallKind kind) {
    switch (kind) {
        case CallKind::module_start: return "module_start";
        case CallKind::module_stop: return "module_stop";
        case CallKind::gauge_query: return "gauge_query";
        case CallKind::gauge_install: return "gauge_install";
        case CallKind::gauge_initialize: return "gauge_initialize";
        case CallKind::gauge_update: return "gauge_update";
        case CallKind::gauge_generate: return "gauge_generate";
        case CallKind::gauge_draw: return "gauge_draw";
        case CallKind::gauge_kill: return "gauge_kill";
        case CallKind::value_callback: return "value callback";
        case CallKind::string_callback: return "string callback";
        case CallKind::mouse_handler: return "mouse handler";
        case CallKind::dll_entry: return "library entry (DllMain)";
    }
    return "call";
}

void copy_text(char* target, std::size_t size, std::string_view text) {
    if (!size) return;
    std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

FlightRecorder FlightRecorder::create() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    FlightRecorder recorder;
    recorder.mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(FlightRecord),
                                           nullptr);
    if (!recorder.mapping_) throw std::runtime_error("cannot make the gauge process's shared record");
    recorder.record_ = static_cast<FlightRecord*>(
        MapViewOfFile(recorder.mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(FlightRecord)));
    if (!recorder.record_) throw std::runtime_error("cannot map the gauge process's shared record");
    std::memset(recorder.record_, 0, sizeof(FlightRecord));
    recorder.record_->signature = FlightRecord::signature_value;
    return recorder;
}

FlightRecorder FlightRecorder::open(HANDLE mapping) {
    FlightRecorder recorder;
    recorder.record_ =
        static_cast<FlightRecord*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(FlightRecord)));
    if (!recorder.record_ || recorder.record_->signature != FlightRecord::signature_value)
        throw std::runtime_error("the shared record handed to the gauge process cannot be used");
    recorder.mapping_ = mapping;
    return recorder;
}

FlightRecorder::FlightRecorder(FlightRecorder&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)), record_(std::exchange(other.record_, nullptr)) {}

FlightRecorder& FlightRecorder::operator=(FlightRecorder&& other) noexcept {
    if (this != &other) {
        this->~FlightRecorder();
        mapping_ = std::exchange(other.mapping_, nullptr);
        record_ = std::exchange(other.record_, nullptr);
    }
    return *this;
}

FlightRecorder::~FlightRecorder() {
    if (record_) UnmapViewOfFile(record_);
    if (mapping_) CloseHandle(mapping_);
}

const char* trace_kind_name(TraceKind kind) {
    switch (kind) {
        case TraceKind::routine: return "routine";
        case TraceKind::service: return "service";
        case TraceKind::callback: return "callback";
        case TraceKind::key_event: return "key_event";
        case TraceKind::variable: return "variable";
        case TraceKind::error: return "error";
    }
    return "?";
}


std::optional<std::uint32_t> module_time(const FlightRecord& record, std::uint32_t now) {
    if (record.depth == 0 || record.host_work_since != 0) return std::nullopt;
    MemoryBarrier();
    // The record is read while the gauge process writes it: a call that
    // began, or host work that ended, after `now` was read puts the start
    // after now. Such a call has run for no time yet, not for 49 days.
    auto ran = static_cast<std::int32_t>(now - record.outermost.started);
    return ran > 0 ? static_cast<std::uint32_t>(ran) : 0u;
}

HostWork::HostWork(FlightRecord* record) {
    // Nested work is part of the work already under way.
    if (!record || record->depth == 0 || record->host_work_since != 0) return;
    record_ = record;
    since_ = GetTickCount() | 1;
    record_->host_work_since = since_;
    MemoryBarrier();
}

HostWork::~HostWork() {
    if (!record_) return;
    // The call's start moves on by the time the work took, and only then
    // does the clock run again: whoever reads the record meanwhile sees the
    // work still under way, never a start that is too early.
    record_->outermost.started += GetTickCount() - since_;
    MemoryBarrier();
    record_->host_work_since = 0;
}

}  // namespace host
