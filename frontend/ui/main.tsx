import { render } from "preact";
import "../styles/app.css";
import "./singletons";
import { AppRoot } from "./AppRoot";

const root = document.getElementById("root");
if (root) {
  render(<AppRoot />, root);
}
