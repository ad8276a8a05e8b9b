// Key events from the page: any id with a value, through POST
// /api/key_event, and the events the panel knows, each with what it does
// (the simulation's effect, a panel rule's, or nothing it reaches).
"use strict";

(() => {
  const list = document.querySelector("#key-list");
  const form = document.querySelector("#key-form");
  const id = document.querySelector("#key-id");
  const value = document.querySelector("#key-value");
  const answer = document.querySelector("#key-answer");
  const known = document.querySelector("#key-known");
  let shown = "";

  async function send(eventId, eventValue) {
    const result = await post("/api/key_event", { id: eventId, value: eventValue });
    if (result.effect) {
      answer.textContent = `${result.id} = ${result.value}: ${result.effect}`;
      answer.className = "answer";
    }
  }

  function render(state) {
    const events = state.catalogue?.key_events || [];
    const text = JSON.stringify(events);
    if (text === shown) return;
    shown = text;
    list.innerHTML = "";
    known.innerHTML = "";
    for (const event of events) {
      const item = document.createElement("li");
      item.className = event.reaches ? "reaches" : "reaches-nothing";
      item.dataset.id = event.id;
      const button = document.createElement("button");
      button.className = "small";
      button.textContent = "send";
      button.setAttribute("aria-label", `send ${event.id}`);
      button.addEventListener("click", () => send(event.id, wordOf(value.value) ?? 0));
      const code = document.createElement("code");
      code.textContent = event.id;
      const name = document.createElement("b");
      name.textContent = event.name || "panel rule";
      const effect = document.createElement("span");
      effect.className = "effect";
      effect.textContent = event.effect;
      item.append(button, " ", code, " ", name, " ", effect);
      if (event.sent_by) item.title = `sent by ${event.sent_by}; value: ${event.value}`;
      list.append(item);
      const option = document.createElement("option");
      option.value = event.id;
      option.label = event.name || "panel rule";
      known.append(option);
    }
  }

  form.addEventListener("submit", (submitted) => {
    submitted.preventDefault();
    const eventId = wordOf(id.value);
    const eventValue = value.value.trim() === "" ? 0 : wordOf(value.value);
    if (eventId === null || eventValue === null || eventId === 0) {
      answer.textContent = `"${eventId === null || eventId === 0 ? id.value : value.value}" is no key event id or value: type 0x and hex digits (0x10136) or decimal`;
      answer.className = "answer invalid";
      return;
    }
    send(id.value.trim(), eventValue);
  });
  live.onState.push(render);
})();
