export {
  bridgeUpdaterHost,
  forgetUpdateFlowForTests,
  installAvailableUpdate,
  installAvailableUpdateOnce,
  updateNoticeLine,
  UPDATE_NOTICE_RESTART,
  UPDATE_NOTICE_TITLE,
  type UpdateDescription,
  type UpdaterHost,
} from "./updateFlow";
