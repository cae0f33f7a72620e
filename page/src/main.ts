// Page entry: check the document, then start the page.
import "../styles/main.css";
import { checkRequiredElements } from "./shell/dom";
import { startPage } from "./shell/startup";

checkRequiredElements();
void startPage();
