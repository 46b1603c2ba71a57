import { render } from "preact";
import { StrictMode } from "preact/compat";
import "../styles/app.css";
import "./singletons";
import { AppRoot } from "./AppRoot";

const root = document.getElementById("root");
if (root) {
  render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
    root,
  );
}
