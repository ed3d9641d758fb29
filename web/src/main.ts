import "./style.css";
import { mountMain } from "./main_view";
import { mountOverlay } from "./overlay_view";

const root = document.getElementById("app")!;
if (location.hash === "#/float") mountOverlay(root);
else mountMain(root);
