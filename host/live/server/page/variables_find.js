// The variables list: a search box over each variable's token, name,
// meaning and readers, and a pin that keeps chosen variables at the top
// (remembered by this browser, for this panel's address).
"use strict";

(() => {
  const box = document.querySelector("#variables");
  const search = document.querySelector("#variable-search");
  const storeKey = "panelhost.pinned";
  const pinned = new Set(JSON.parse(localStorage.getItem(storeKey) || "[]"));

  const textOf = (element) =>
    [element.dataset.token, element.querySelector(".name")?.textContent, element.title, element.querySelector(".readers")?.textContent]
      .join(" ")
      .toLowerCase();

  // Every word typed must be found somewhere in the variable's text.
  function filter() {
    const words = search.value.toLowerCase().split(/\s+/).filter(Boolean);
    let shown = 0;
    for (const element of box.querySelectorAll(".variable")) {
      const text = textOf(element);
      element.hidden = !words.every((word) => text.includes(word));
      if (!element.hidden) shown++;
    }
    document.querySelector("#variables-none").hidden = shown > 0 || !words.length;
  }

  function showPin(element) {
    const on = pinned.has(element.dataset.token);
    element.classList.toggle("pinned", on);
    const pin = element.querySelector(".pin");
    pin.setAttribute("aria-pressed", String(on));
    pin.textContent = on ? "★" : "☆";
    pin.title = on ? "Unpin: back to its place in the list" : "Pin: keep it at the top of the list";
  }

  function addPin(element) {
    if (element.querySelector(".pin")) return;
    const pin = document.createElement("button");
    pin.className = "small pin";
    pin.setAttribute("aria-label", `pin ${element.dataset.token}`);
    pin.addEventListener("click", () => {
      const token = element.dataset.token;
      if (pinned.has(token)) pinned.delete(token);
      else pinned.add(token);
      localStorage.setItem(storeKey, JSON.stringify([...pinned]));
      showPin(element);
    });
    element.querySelector(".head").prepend(pin);
    showPin(element);
  }

  new MutationObserver(() => {
    for (const element of box.querySelectorAll(".variable")) addPin(element);
    filter();
  }).observe(box, { childList: true });
  search.addEventListener("input", filter);
  live.onState.push(filter);
})();
